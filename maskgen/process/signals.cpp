#include "maskgen/process/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "maskgen/process/failure_stop.h"
#include "maskgen/screen/key_pause.h"
#include "maskgen/screen/terminal_picture.h"

namespace maskgen {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void EndOnSignal(int signal_number) {
  RunExitCleanups();
  _exit(signal_number == SIGINT ? kUserBreakStatus : 128 + signal_number);
}

void OnStopFromTerminal(int);

void SetHandler(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // One ending signal at a time; a second one waits for the first handler's _exit.
  for (int ending : kEndingSignals) sigaddset(&action.sa_mask, ending);
  sigaction(signal_number, &action, nullptr);
}

bool IgnoredAtStart(int signal_number) {
  struct sigaction current {};
  return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// The stop itself is the default action, taken with the terminal in its own mode and the
// shell's screen on view; once the job is continued, the pause takes the terminal again and
// the terminal picture comes back.
void OnStopFromTerminal(int) {
  const int saved_errno = errno;
  SuspendTerminalPicture();
  SuspendPauseMode();
  SetHandler(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the stop happens here
  SetHandler(SIGTSTP, &OnStopFromTerminal);
  ResumePauseMode();
  ResumeTerminalPicture();
  errno = saved_errno;
}

// A job continued after any stop, SIGSTOP included, which no handler sees: a handler of its
// own makes a pause's wait return, so that the pause finds out whether the job still has the
// terminal. Every other interrupted call is made again.
void OnContinue(int) {}

void CatchContinue() {
  struct sigaction action {};
  action.sa_handler = &OnContinue;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &action, nullptr);
}

}  // namespace

void ReopenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open gives the lowest free descriptor, which is this one.
    const int reopened = open("/dev/null", O_RDWR);
    if (reopened >= 0 && reopened != fd) close(reopened);
  }
}

void InstallSignalHandlers() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  for (int signal_number : kEndingSignals) {
    if (!IgnoredAtStart(signal_number)) SetHandler(signal_number, &EndOnSignal);
  }
  if (!IgnoredAtStart(SIGTSTP)) SetHandler(SIGTSTP, &OnStopFromTerminal);
  CatchContinue();
}

EndingSignalsHeld::EndingSignalsHeld() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal_number : kEndingSignals) sigaddset(&ending, signal_number);
  sigprocmask(SIG_BLOCK, &ending, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

void UserBreak() {
  RunExitCleanups();
  _exit(kUserBreakStatus);
}

}  // namespace maskgen
