#include "maskgen/write_whole.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace maskgen {
namespace {

// How long one wait for a busy descriptor lasts before the write is tried again.
constexpr int kBusyWaitMilliseconds = 100;

}  // namespace

WriteEnd WriteWhole(int fd, const char* data, std::size_t size, WhenBusy when_busy) {
  while (size > 0) {
    const ssize_t stored = ::write(fd, data, size);
    if (stored > 0) {
      data += stored;
      size -= static_cast<std::size_t>(stored);
    } else if (stored == 0) {
      return WriteEnd::StoredNothing;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN && when_busy == WhenBusy::Wait) {
      pollfd out{fd, POLLOUT, 0};
      ::poll(&out, 1, kBusyWaitMilliseconds);
    } else {
      return WriteEnd::Failed;
    }
  }
  return WriteEnd::Whole;
}

}  // namespace maskgen
