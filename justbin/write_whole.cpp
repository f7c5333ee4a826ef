#include "justbin/write_whole.h"

#include <poll.h>

#include <cerrno>

#include "justbin/ending_signals.h"

namespace justbin {
namespace {

bool TakesNoMoreForNow(int error_number) {
  return error_number == EAGAIN || error_number == EWOULDBLOCK;
}

// Waits until `fd` takes bytes again; false when an ending signal gives the writing up.
bool AwaitRoom(int fd, OnInterrupt on_interrupt, int ending_seen) {
  if (on_interrupt == OnInterrupt::GiveUp) {
    return WaitUntilWritable(fd, ending_seen) == WaitResult::Ready;
  }
  // A signal only cuts the wait short; the write that follows finds out whether there is room.
  pollfd out{fd, POLLOUT, 0};
  poll(&out, 1, -1);
  return true;
}

}  // namespace

WriteWholeResult WriteWhole(int fd, const char* data, std::size_t size, OnInterrupt on_interrupt,
                            WriteProc write) {
  const int ending_seen = PendingEndingSignal();
  WriteWholeResult result;
  while (result.written < size) {
    const ssize_t stored = write(fd, data + result.written, size - result.written);
    if (stored > 0) {
      result.written += static_cast<std::size_t>(stored);
    } else if (stored < 0 && errno == EINTR && on_interrupt == OnInterrupt::WriteAgain) {
      continue;
    } else if (stored < 0 && TakesNoMoreForNow(errno)) {
      if (!AwaitRoom(fd, on_interrupt, ending_seen)) {
        result.error = EINTR;
        break;
      }
    } else {
      // A write that stores nothing without an error is no progress either.
      result.error = stored < 0 ? errno : EIO;
      break;
    }
  }
  return result;
}

}  // namespace justbin
