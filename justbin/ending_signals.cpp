#include "justbin/ending_signals.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace justbin {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Set by the handler on the run's thread and read by the builder threads too: an atomic that
// needs no lock, so that a handler may touch it and every thread sees the store.
std::atomic<int> pending_ending_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void NoteEndingSignal(int signal_number) {
  int none = 0;
  pending_ending_signal.compare_exchange_strong(none, signal_number);
}

sigset_t EndingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kEndingSignals) sigaddset(&set, signal_number);
  return set;
}

bool EndingSignalHeldBack() {
  sigset_t held;
  if (sigpending(&held) != 0) return false;
  for (int signal_number : kEndingSignals) {
    if (sigismember(&held, signal_number) == 1) return true;
  }
  return false;
}

}  // namespace

void InstallSignalHandlers() {
  for (int signal_number : kEndingSignals) {
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = NoteEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal_number, &action, nullptr);
  }
}

int PendingEndingSignal() {
  return pending_ending_signal.load();
}

void ResetEndingSignals() {
  pending_ending_signal.store(0);
}

namespace {

// Waits for `events` on `fd`. The ending signals are held back while the flag is tested, and
// ppoll lets them in again only while it waits, in one step. The wait ends as EndingSignal when the
// pending ending signal is no longer `seen`, or when an ending signal comes during it, even one
// that comes at the moment the descriptor gets ready.
WaitResult WaitForEvents(int fd, short events, int seen) {
  const sigset_t stops = EndingSignalSet();
  sigset_t usual;
  sigprocmask(SIG_BLOCK, &stops, &usual);
  WaitResult result = WaitResult::Ready;
  while (true) {
    if (pending_ending_signal.load() != seen) {
      result = WaitResult::EndingSignal;
      break;
    }
    pollfd watch{fd, events, 0};
    if (ppoll(&watch, 1, nullptr, &usual) >= 0) {
      // A signal that came while the descriptor got ready is still held back, but it came
      // during the wait all the same.
      if (EndingSignalHeldBack()) result = WaitResult::EndingSignal;
      break;
    }
    if (errno != EINTR) break;
    if (pending_ending_signal.load() != 0) {
      result = WaitResult::EndingSignal;
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &usual, nullptr);
  // A first ending signal that came after that test, before the usual mask was back, is taken
  // just now: the descriptor is not used after it either.
  if (pending_ending_signal.load() != seen) result = WaitResult::EndingSignal;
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
