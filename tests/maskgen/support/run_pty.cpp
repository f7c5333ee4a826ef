/*
 * Runs a program on a pseudo-terminal as a shell would run a job. The test holds the master side;
 * Start() forks a session leader on the slave side, where RunJob() forks the program into its own
 * process group, resumes it after stops and sends a report back through a pipe. Pauses are
 * recognised from the terminal mode alone. The waiting methods keep draining the master, since a
 * program whose output fills the terminal would block and never finish.
 */
#include "run_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace test_support {
namespace {

// A value no pause ever leaves in VTIME (they set 0) and no terminal starts with.
constexpr cc_t kPauseMark = 7;

using Clock = std::chrono::steady_clock;

Clock::time_point Deadline(int seconds) {
  return Clock::now() + std::chrono::seconds(seconds);
}

void ShortSleep() {
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

int StatusOf(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  // The shell's convention: a job killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

int PendingInput() {
  int pending = -1;
  if (ioctl(STDIN_FILENO, FIONREAD, &pending) != 0) return -1;
  return pending;
}

// The session leader of a TerminalJob; runs in the child on the slave side.
int RunJob(const std::vector<std::string>& argv, const std::string& working_dir,
           const std::vector<std::string>& environment, int typed_ahead, bool background,
           bool continue_in_background, int report_fd) {
  // Ctrl-C and the like go to the foreground group; they are for the job, not the shell.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  signal(SIGTSTP, SIG_IGN);
  // Without this, taking the terminal back with tcsetpgrp from the background would stop the shell
  // itself.
  signal(SIGTTOU, SIG_IGN);
  // The job starts once the typed-ahead bytes are waiting in the terminal, or after 60 seconds in
  // any case.
  const auto deadline = Deadline(60);
  while (PendingInput() < typed_ahead && Clock::now() < deadline) ShortSleep();

  termios before{};
  tcgetattr(STDIN_FILENO, &before);
  const pid_t job = fork();
  if (job == 0) {
    // Parent and child both set the group, so it exists whichever of them runs first; tcsetpgrp
    // here and the kill of the group below rely on it.
    setpgid(0, 0);
    // Must come before the defaults are restored: the new group is still in the background, and
    // only the inherited ignoring of SIGTTOU lets it take the terminal.
    if (!background) tcsetpgrp(STDIN_FILENO, getpgrp());
    // Ignored signals stay ignored across execv, so without this Ctrl-C and Ctrl-Z would not reach
    // the program.
    for (int s : {SIGINT, SIGQUIT, SIGTSTP, SIGTTOU}) signal(s, SIG_DFL);
    if (chdir(working_dir.c_str()) != 0) _exit(126);
    for (const auto& entry : environment) {
      // Entries apply in order, so a later one for the same name wins; only the first equals sign
      // splits name from value.
      const std::size_t equals = entry.find('=');
      if (equals == std::string::npos) {
        unsetenv(entry.c_str());
      } else {
        setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
      }
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  TerminalJobReport report;
  if (job > 0) {
    setpgid(job, job);
    int wait_status = 0;
    // WUNTRACED makes waitpid return for stops too, so the loop runs until the job has really
    // ended.
    while (waitpid(job, &wait_status, WUNTRACED) == job) {
      if (!WIFSTOPPED(wait_status)) {
        report.exit_status = StatusOf(wait_status);
        break;
      }
      termios stopped{};
      tcgetattr(STDIN_FILENO, &stopped);
      report.stops += 1;
      // One stop with a changed mode makes this false for good.
      report.mode_restored_while_stopped &= SameMode(before, stopped);
      // As `bg` does: the shell keeps the terminal, and the job goes on behind it.
      if (continue_in_background) tcsetpgrp(STDIN_FILENO, getpgrp());
      // The negative number signals the whole group, including children of the job.
      kill(-job, SIGCONT);
    }
  }
  tcsetpgrp(STDIN_FILENO, getpgrp());
  termios after{};
  tcgetattr(STDIN_FILENO, &after);
  report.mode_restored = SameMode(before, after);
  report.pending_input = PendingInput();
  return write(report_fd, &report, sizeof report) == sizeof report ? 0 : 1;
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
  const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname(fd) == nullptr) {
    if (fd >= 0) close(fd);
    return;
  }
  master_ = fd;
  slave_path_ = ptsname(fd);
  // Non-blocking, so that ReadAvailable() returns when nothing is waiting.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  termios mode = Mode();
  // Without output processing a newline arrives as the program wrote it, not as CR LF.
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(master_, TCSANOW, &mode);
}

PseudoTerminal::~PseudoTerminal() {
  if (master_ >= 0) close(master_);
}

pid_t PseudoTerminal::Start(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child needs a session of its own before it can have this terminal as its controlling one.
  setsid();
  // The first terminal a session leader opens becomes its controlling terminal.
  const int slave = open(slave_path_.c_str(), O_RDWR);
  if (slave < 0) _exit(125);
  ioctl(slave, TIOCSCTTY, 0);
  for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
  if (slave > 2) close(slave);
  // With this copy closed, the test closing its master is enough to hang up the terminal.
  close(master_);
  // _exit skips the exit handlers and unflushed buffers inherited from the test process.
  _exit(body());
}

void PseudoTerminal::Type(std::string_view keys) {
  std::size_t done = 0;
  while (done < keys.size()) {
    const ssize_t n = write(master_, keys.data() + done, keys.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else {
      ReadAvailable();  // the terminal's output may be full of echoes
      ShortSleep();
    }
  }
}

termios PseudoTerminal::Mode() const {
  termios mode{};
  tcgetattr(master_, &mode);
  return mode;
}

bool PseudoTerminal::WaitForNewPause(int limit_seconds) {
  const auto deadline = Deadline(limit_seconds);
  while (Clock::now() < deadline) {
    ReadAvailable();
    const termios mode = Mode();
    // A pause turns canonical mode off. One that MarkPause() has marked is passed over until a new
    // pause sets VTIME again.
    if ((mode.c_lflag & ICANON) == 0 && mode.c_cc[VTIME] != kPauseMark) return true;
    ShortSleep();
  }
  return false;
}

void PseudoTerminal::MarkPause() {
  termios mode = Mode();
  mode.c_cc[VTIME] = kPauseMark;
  tcsetattr(master_, TCSANOW, &mode);
}

bool PseudoTerminal::WaitForOutput(std::string_view text, int limit_seconds) {
  const auto deadline = Deadline(limit_seconds);
  while (Clock::now() < deadline) {
    ReadAvailable();
    // Searches everything collected so far, so text that came before the call counts.
    if (output_.find(text) != std::string::npos) return true;
    ShortSleep();
  }
  return false;
}

int WaitForExit(pid_t pid, int limit_seconds) {
  const auto deadline = Deadline(limit_seconds);
  int wait_status = 0;
  while (Clock::now() < deadline) {
    const pid_t done = waitpid(pid, &wait_status, WNOHANG);
    if (done == pid) return StatusOf(wait_status);
    if (done < 0) return -1;
    ShortSleep();
  }
  kill(pid, SIGKILL);
  // Collects the killed child, so that no zombie stays behind.
  waitpid(pid, &wait_status, 0);
  return -1;
}

int PseudoTerminal::Wait(pid_t pid, int limit_seconds) {
  const auto deadline = Deadline(limit_seconds);
  int wait_status = 0;
  while (Clock::now() < deadline) {
    ReadAvailable();
    const pid_t done = waitpid(pid, &wait_status, WNOHANG);
    if (done == pid) {
      // Picks up what was written between the last read and the exit.
      ReadAvailable();
      return StatusOf(wait_status);
    }
    if (done < 0) return -1;
    ShortSleep();
  }
  kill(pid, SIGKILL);
  waitpid(pid, &wait_status, 0);
  return -1;
}

const std::string& PseudoTerminal::output() {
  ReadAvailable();
  return output_;
}

void PseudoTerminal::ReadAvailable() {
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(master_, chunk, sizeof chunk);
    // Nothing waiting, end of file and the error after the slave side has closed all end the loop
    // alike.
    if (n <= 0) return;
    output_.append(chunk, static_cast<std::size_t>(n));
  }
}

TerminalJob::TerminalJob(PseudoTerminal& terminal, const std::vector<std::string>& argv,
                         const std::string& working_dir, int typed_ahead, bool background,
                         const std::vector<std::string>& environment, bool continue_in_background)
    : terminal_(terminal) {
  int report[2];
  // Close-on-exec keeps the pipe out of the program, so its write end closes with the session
  // leader.
  if (pipe2(report, O_CLOEXEC) != 0) return;
  session_ = terminal.Start([&] {
    return RunJob(argv, working_dir, environment, typed_ahead, background, continue_in_background,
                  report[1]);
  });
  // While the test held a write end too, the pipe would never show its end, and a session that
  // died without a report would go unnoticed.
  close(report[1]);
  report_fd_ = report[0];
}

TerminalJob::~TerminalJob() {
  // Wait() kills the session leader if it has not ended after 5 seconds.
  if (session_ > 0) terminal_.Wait(session_, 5);
  if (report_fd_ >= 0) close(report_fd_);
}

bool TerminalJob::Ended(int limit_milliseconds) const {
  if (report_fd_ < 0) return true;
  pollfd report{report_fd_, POLLIN, 0};
  // A closed pipe counts as well as a written report, so a session that died early has also ended.
  return poll(&report, 1, limit_milliseconds) > 0;
}

bool TerminalJob::Finish(TerminalJobReport& report, int limit_seconds) {
  if (session_ <= 0) return false;
  const int status = terminal_.Wait(session_, limit_seconds);
  // The process has been collected and its number may be reused, so the destructor must not wait
  // for it again.
  session_ = -1;
  if (status != 0) return false;
  return read(report_fd_, &report, sizeof report) == sizeof report;
}

}  // namespace test_support
