#include "justbin/stop_signals.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace justbin {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Set by the handler on the run's thread and read by the builder threads too: an atomic that
// needs no lock, so that a handler may touch it and every thread sees the store.
std::atomic<int> pending_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void NoteStopSignal(int signal_number) {
  int none = 0;
  pending_stop_signal.compare_exchange_strong(none, signal_number);
}

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kStopSignals) sigaddset(&set, signal_number);
  return set;
}

bool StopSignalHeldBack() {
  sigset_t held;
  if (sigpending(&held) != 0) return false;
  for (int signal_number : kStopSignals) {
    if (sigismember(&held, signal_number) == 1) return true;
  }
  return false;
}

}  // namespace

void InstallStopHandlers() {
  for (int signal_number : kStopSignals) {
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = NoteStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal_number, &action, nullptr);
  }
}

int PendingStopSignal() {
  return pending_stop_signal.load();
}

void ResetStopSignals() {
  pending_stop_signal.store(0);
}

namespace {

// Waits for `events` on `fd`. The stop signals are held back while the flag is tested, and
// ppoll lets them in again only while it waits, in one step. The wait ends as Stopped when the
// pending stop signal is no longer `seen`, or when a stop signal comes during it, even one
// that comes at the moment the descriptor gets ready.
WaitResult WaitForEvents(int fd, short events, int seen) {
  const sigset_t stops = StopSignalSet();
  sigset_t usual;
  sigprocmask(SIG_BLOCK, &stops, &usual);
  WaitResult result = WaitResult::Ready;
  while (true) {
    if (pending_stop_signal.load() != seen) {
      result = WaitResult::Stopped;
      break;
    }
    pollfd watch{fd, events, 0};
    if (ppoll(&watch, 1, nullptr, &usual) >= 0) {
      // A signal that came while the descriptor got ready is still held back, but it came
      // during the wait all the same.
      if (StopSignalHeldBack()) result = WaitResult::Stopped;
      break;
    }
    if (errno != EINTR) break;
    if (pending_stop_signal.load() != 0) {
      result = WaitResult::Stopped;
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &usual, nullptr);
  // A first stop signal that came after that test, before the usual mask was back, is taken
  // just now: the descriptor is not used after it either.
  if (pending_stop_signal.load() != seen) result = WaitResult::Stopped;
  return result;
}

}  // namespace

WaitResult WaitUntilReadable(int fd) {
  return WaitForEvents(fd, POLLIN, 0);
}

WaitResult WaitUntilWritable(int fd, int seen) {
  return WaitForEvents(fd, POLLOUT, seen);
}

void EndBySignal(int signal_number) {
  signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

bool StartThreadWithoutSignals(pthread_t& thread, void* (*body)(void*), void* argument,
                               std::size_t stack_size) {
  sigset_t all, usual;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &usual);
  pthread_attr_t attributes;
  const bool has_attributes = stack_size > 0 && pthread_attr_init(&attributes) == 0;
  if (has_attributes) pthread_attr_setstacksize(&attributes, stack_size);
  const bool started =
      pthread_create(&thread, has_attributes ? &attributes : nullptr, body, argument) == 0;
  if (has_attributes) pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &usual, nullptr);
  return started;
}

}  // namespace justbin
