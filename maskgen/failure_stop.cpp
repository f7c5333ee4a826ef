/*
 * Turns a failure into one fixed line and an exit status, and holds the functions to undo things
 * on the way out. The stop calls the hook first, then flushes, reports, runs the cleanups and
 * leaves through _Exit, which skips atexit handlers and static destructors. Hook and cleanups
 * share one static state.
 */
#include "maskgen/failure_stop.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "maskgen/screen/console.h"
#include "maskgen/write_whole.h"

namespace maskgen {
namespace {

struct StopState {
  FailureStopHook hook = nullptr;
  std::array<std::atomic<ExitCleanup>, 8> cleanups{};
};

StopState stop_state;

}  // namespace

// Related errors share a code, so EACCES and EISDIR both give 5; an unlisted number gives 162,
// never 0.
int ErrorCodeFromErrno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case EBADF:
      return kErrorNotOpen;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrorDiskFull;
    case EROFS:
      return 150;
    case ENXIO:
    case ENODEV:
      return 152;
    case ENOMEM:
      return kErrorOutOfMemory;
    default:
      return 162;
  }
}

// The remainder keeps the code to three digits: code 101 at 0003:00A7 makes 33 bytes, well inside
// the 64.
std::size_t FormatRuntimeError(int code, CodeSite at, char (&line)[64]) {
  const int size =
      std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", code % 1000,
                    static_cast<unsigned>(at.segment), static_cast<unsigned>(at.offset));
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

std::string FormatRuntimeError(int code, CodeSite at) {
  char line[64];
  return std::string(line, FormatRuntimeError(code, at, line));
}

void FailureStop(int code, CodeSite at) {
  // A hook that throws or jumps leaves here, before anything is flushed or written.
  if (stop_state.hook != nullptr) stop_state.hook(code, at);
  TextFile& out = StandardOutput();
  out.FlushQuietly();
  char line[64];
  const std::size_t size = FormatRuntimeError(code, at, line);
  // When standard output is what failed, or takes the line no more, the line goes to
  // standard error as well, so the reason of the stop is never lost.
  const bool reached =
      !out.ReaderGone() && WriteWhole(STDOUT_FILENO, line, size) == WriteEnd::Whole;
  if (!reached || out.Failed()) WriteWhole(STDERR_FILENO, line, size);
  RunExitCleanups();
  std::_Exit(code);
}

void SetFailureStopHook(FailureStopHook hook) {
  stop_state.hook = hook;
}

void AddExitCleanup(ExitCleanup cleanup) {
  for (auto& slot : stop_state.cleanups) {
    if (slot.load() == cleanup) return;
  }
  for (auto& slot : stop_state.cleanups) {
    // A failed exchange overwrites the expected value, so each slot needs a fresh null.
    ExitCleanup empty = nullptr;
    if (slot.compare_exchange_strong(empty, cleanup)) return;
  }
}

void RemoveExitCleanup(ExitCleanup cleanup) {
  for (auto& slot : stop_state.cleanups) {
    ExitCleanup expected = cleanup;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

void RunExitCleanups() {
  for (auto it = stop_state.cleanups.rbegin(); it != stop_state.cleanups.rend(); ++it) {
    // Taking the function out before calling it keeps a signal handler that interrupts from
    // running it again.
    ExitCleanup cleanup = it->exchange(nullptr);
    if (cleanup != nullptr) cleanup();
  }
}

}  // namespace maskgen
