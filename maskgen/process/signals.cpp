#include "maskgen/process/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "maskgen/process/failure_stop.h"
#include "maskgen/process/loaded_data.h"

namespace maskgen {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by the handler of a stop, so they must be read without a lock.
static_assert(std::atomic<SuspendHook>::is_always_lock_free);
MASKGEN_LOADED_DATA std::atomic<SuspendHook> suspend_hook{nullptr};
MASKGEN_LOADED_DATA std::atomic<SuspendHook> resume_hook{nullptr};

void CallHook(const std::atomic<SuspendHook>& hook) {
  if (const SuspendHook call = hook.load(); call != nullptr) call();
}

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

// The stop itself is the default action, taken once the suspend hook has handed the terminal
// back in its own mode with the shell's screen on view; once the job is continued, the resume
// hook takes the terminal again.
void OnStopFromTerminal(int) {
  const int saved_errno = errno;
  CallHook(suspend_hook);
  SetHandler(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the stop happens here
  SetHandler(SIGTSTP, &OnStopFromTerminal);
  CallHook(resume_hook);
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
  // One request asks after all three: a closed descriptor comes back marked invalid. Should the
  // request itself fail, each is asked after on its own.
  pollfd standard[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  const bool asked = poll(standard, 3, 0) >= 0;
  for (const pollfd& descriptor : standard) {
    const bool closed = asked ? (descriptor.revents & POLLNVAL) != 0
                              : fcntl(descriptor.fd, F_GETFD) == -1 && errno == EBADF;
    if (!closed) continue;
    // open gives the lowest free descriptor, which is this one.
    const int reopened = open("/dev/null", O_RDWR);
    if (reopened >= 0 && reopened != descriptor.fd) close(reopened);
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

void SetSuspendHooks(SuspendHook suspend, SuspendHook resume) {
  suspend_hook.store(suspend);
  resume_hook.store(resume);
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
