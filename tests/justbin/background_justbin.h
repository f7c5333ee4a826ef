// justbin run in the background of a test, which feeds its source, reads its output and sends
// it signals while it runs; and the FIFOs such tests use.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

extern "C" char** environ;

namespace justbin_program {

// justbin started in the background of the test, so that the test can feed its source and
// send it signals while it runs. Standard input is /dev/null; SIGINT has its default action,
// as under an interactive shell, whatever the test itself was started with. Each NAME=value of
// `extra_env` replaces NAME's own entry in the environment.
class BackgroundJustbin {
 public:
  BackgroundJustbin(const test_support::TempDir& dir, const std::vector<std::string>& words,
                    const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> args = {JUSTBIN_PATH};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env = extra_env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      bool replaced = false;
      for (const auto& extra : extra_env) replaced |= name_of(extra) == name_of(entry);
      if (!replaced) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      signal(SIGINT, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      const int in = open("/dev/null", O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0 ||
          chdir(dir.path().c_str()) != 0) {
        _exit(126);
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
  }

  ~BackgroundJustbin() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
  }

  pid_t pid() const { return pid_; }

  // Waits until the program has ended but leaves it unreaped, so that what the system counted
  // of it (/proc/PID/io) can still be read; false at the deadline.
  bool AwaitEndKeepingCounts(int seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (true) {
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid_) {
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      usleep(1000);
    }
  }

  // The bytes the program's reads have returned so far (rchar of /proc/PID/io), or -1.
  long BytesRead() const {
    const std::string io = test_support::ReadFile("/proc/" + std::to_string(pid_) + "/io");
    const auto at = io.find("rchar: ");
    return at == std::string::npos ? -1 : std::stol(io.substr(at + 7));
  }

  // Bytes the program has written to standard output that the test has not collected yet.
  std::size_t OutputInPipe() const {
    int count = 0;
    return ioctl(out_fd_, FIONREAD, &count) == 0 ? run_.out.size() + std::size_t(count) : 0;
  }

  // Collects standard output until it holds `text`; false when the program ended first or
  // the time ran out.
  bool AwaitOutput(const std::string& text, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (run_.out.find(text) == std::string::npos) {
      if (!Collect(deadline)) return false;
    }
    return true;
  }

  // Collects everything up to the program's end and its status; kills it at the deadline.
  test_support::ProgramRun Finish(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (Collect(deadline)) {
    }
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        run_.timed_out = true;
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      usleep(1000);
    }
    ended_ = true;
    run_.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run_;
  }

 private:
  // Waits for more output; false once both pipes are closed or at the deadline.
  bool Collect(std::chrono::steady_clock::time_point deadline) {
    while (out_open_ || err_open_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return false;
      pollfd fds[2] = {{out_open_ ? out_fd_ : -1, POLLIN, 0},
                       {err_open_ ? err_fd_ : -1, POLLIN, 0}};
      if (poll(fds, 2, static_cast<int>(std::min<long long>(left, 200))) <= 0) continue;
      bool got = false;
      got |= Drain(fds[0], run_.out, out_open_);
      got |= Drain(fds[1], run_.err, err_open_);
      if (got) return true;
    }
    return false;
  }

  static bool Drain(const pollfd& fd, std::string& into, bool& open) {
    if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
    char chunk[65536];
    const ssize_t got = read(fd.fd, chunk, sizeof chunk);
    if (got > 0) {
      into.append(chunk, static_cast<std::size_t>(got));
      return true;
    }
    open = false;
    return false;
  }

  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  bool out_open_ = true, err_open_ = true;
  bool ended_ = false;
  test_support::ProgramRun run_;
};

// Opens a FIFO for writing without waiting for a reader (read and write, which Linux allows),
// so the test holds it open: the program never sees its end.
inline int HoldFifoOpen(const std::string& path, int flags = 0) {
  if (mkfifo(path.c_str(), 0644) != 0) return -1;
  return open(path.c_str(), O_RDWR | O_CLOEXEC | flags);
}

inline void WriteWholeTo(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(wrote, 0);
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace justbin_program
