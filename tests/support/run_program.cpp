/*
 * Runs a program in a child process and gathers its output through two pipes under one deadline.
 * RunProgram builds the pipes, environment and argument arrays before it forks, then reads both
 * pipes through one poll loop, so that a program filling one is not stuck while the other is
 * awaited. The child is normally reaped after both pipes have ended; when write ends are kept open
 * to look at their flags, it is reaped inside the loop, because the pipes cannot end before those
 * copies are closed.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

extern char** environ;

namespace test_support {
namespace {

// Does one read and clears `open` at the end of the pipe or on a real error; EINTR and EAGAIN
// leave it set, so the next poll tries again.
void ReadAvailable(int fd, std::size_t read_size, std::string& into, bool& open) {
  char chunk[65536];
  ssize_t got = read(fd, chunk, std::min(read_size, sizeof chunk));
  if (got > 0) {
    into.append(chunk, static_cast<size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    open = false;
  }
}

// Fills a pipe through its write end until it takes no more; returns the bytes put in.
std::size_t Fill(int write_end) {
  const int flags = fcntl(write_end, F_GETFL);
  // Nobody reads yet, so a blocking write to the full pipe would never return; non-blocking, it
  // fails and ends the loop. A pipe of 65536 bytes takes 16 blocks of 4096. The old flags are put
  // back for the program.
  fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, '#');
  std::size_t filled = 0;
  for (ssize_t n; (n = write(write_end, block.data(), block.size())) > 0;) {
    filled += static_cast<std::size_t>(n);
  }
  fcntl(write_end, F_SETFL, flags);
  return filled;
}

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int ExitStatus(int status) {
  // A program killed by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  ProgramRun run;
  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps these descriptors out of the program; the dup2 copies at 1 and 2 do not carry
  // the flag and stay open. On failure exit_status is still -1.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return run;
  const CapturePipes& pace = options.capture;
  std::size_t out_filler = 0, err_filler = 0;
  if (pace.full_at_start) {
    out_filler = Fill(out_pipe[1]);
    err_filler = Fill(err_pipe[1]);
  }
  if (pace.nonblocking_stdout) SetNonBlocking(out_pipe[1]);
  if (pace.nonblocking_stderr) SetNonBlocking(err_pipe[1]);

  // An entry of extra_env replaces one of the same name (the first of a name is the one that
  // counts, so an added duplicate would be ignored); a bare NAME only removes it.
  const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    bool replaced = false;
    for (const auto& extra : options.extra_env) replaced |= name_of(extra) == name_of(entry);
    if (!replaced) env_strings.push_back(entry);
  }
  for (const auto& extra : options.extra_env) {
    if (extra.find('=') != std::string::npos) env_strings.push_back(extra);
  }
  std::vector<char*> envp;
  // The pointers lead into the strings of env_strings, which must not change from here until
  // execve.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    // Own process group, so a time-out can end the program and anything it started.
    setpgid(0, 0);
    int in = open(options.stdin_path.c_str(), O_RDONLY);
    // 126 means the child could not be set up (input, output file or directory), 127 that execve
    // failed.
    if (in < 0) _exit(126);
    dup2(in, 0);
    if (options.stdout_path.empty()) {
      dup2(out_pipe[1], 1);
    } else {
      int out = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) _exit(126);
      dup2(out, 1);
    }
    dup2(err_pipe[1], 2);
    if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) _exit(126);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  // The write ends' flags are looked at once the program has ended, so the test holds them
  // open until then.
  int kept_out = -1, kept_err = -1;
  if (pid > 0 && (pace.nonblocking_stdout || pace.nonblocking_stderr)) {
    // A duplicate shares the open file and its status flags with the program's descriptor, so a
    // change the program makes shows here.
    kept_out = fcntl(out_pipe[1], F_DUPFD_CLOEXEC, 3);
    kept_err = fcntl(err_pipe[1], F_DUPFD_CLOEXEC, 3);
  }
  // While the test holds a write end, reading never reaches the end of the pipe.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return run;
  }

  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(options.time_limit_seconds);
  const auto reading_from = start + std::chrono::milliseconds(pace.reader_delay_ms);
  bool signalled = pace.signal_after_delay == 0;
  bool reaped = false;
  int status = 0;
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    const auto now = std::chrono::steady_clock::now();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    if (left <= 0) {
      run.timed_out = true;
      // The negative pid addresses the whole process group, including children that may still hold
      // the pipes open.
      kill(-pid, SIGKILL);
      break;
    }
    if (!reaped && kept_out >= 0 && wait4(pid, &status, WNOHANG, &run.usage) == pid) {
      reaped = true;
      // The flags are read before the copies close; closing them gives up the test's last write
      // ends, so the pipes can then come to their end.
      run.out_flags_after = fcntl(kept_out, F_GETFL);
      run.err_flags_after = fcntl(kept_err, F_GETFL);
      close(kept_out);
      close(kept_err);
    }
    if (now < reading_from) {
      usleep(1000);
      continue;
    }
    if (!signalled) {
      // Once reaped, the pid may belong to another process.
      if (!reaped) kill(pid, pace.signal_after_delay);
      signalled = true;
    }
    // While the write ends are held, the pipes' ends never come before the program is reaped.
    const int wait_ms = kept_out >= 0 && !reaped ? 10 : 1000;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left, wait_ms)));
    if (ready < 0 && errno != EINTR) break;
    // A pipe whose writers are gone and that holds no data reports POLLHUP without POLLIN; the
    // read then returns 0 and marks it closed.
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      ReadAvailable(out_pipe[0], pace.read_size, run.out, out_open);
    }
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      ReadAvailable(err_pipe[0], pace.read_size, run.err, err_open);
    }
    if (ready > 0 && pace.read_pause_us > 0) usleep(static_cast<useconds_t>(pace.read_pause_us));
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  if (!reaped && kept_out >= 0) {
    close(kept_out);
    close(kept_err);
  }
  // The filler went in first, so it comes out first. After a time-out less may have been read:
  // with 65536 bytes of filler and 4096 read, only those 4096 are erased.
  run.out.erase(0, std::min(out_filler, run.out.size()));
  run.err.erase(0, std::min(err_filler, run.err.size()));

  // A program can close its output and run on, so the deadline still counts here. After a time-out
  // the group has been sent SIGKILL, and wait4 may block.
  while (!reaped) {
    pid_t done = wait4(pid, &status, run.timed_out ? 0 : WNOHANG, &run.usage);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return run;
    if (std::chrono::steady_clock::now() > deadline && !run.timed_out) {
      run.timed_out = true;
      kill(-pid, SIGKILL);
    }
    if (!run.timed_out) usleep(1000);
  }
  run.exit_status = ExitStatus(status);
  return run;
}

}  // namespace test_support
