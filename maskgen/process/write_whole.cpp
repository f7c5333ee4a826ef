#include "maskgen/process/write_whole.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace maskgen {
namespace {

// How long one wait for a busy descriptor lasts before the write is tried again.
constexpr int kBusyWaitMilliseconds = 100;

bool TakesNoMoreForNow(int error_number) {
  return error_number == EAGAIN || error_number == EWOULDBLOCK;
}

}  // namespace

WriteEnd WriteWhole(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t stored = ::write(fd, data, size);
    if (stored > 0) {
      data += stored;
      size -= static_cast<std::size_t>(stored);
    } else if (stored == 0) {
      return WriteEnd::StoredNothing;
    } else if (errno == EINTR) {
      continue;
    } else if (TakesNoMoreForNow(errno)) {
      // An ending signal that comes meanwhile ends the program in its handler, so the wait
      // needs no way out of its own; one that interrupts it only makes the write come sooner.
      pollfd out{fd, POLLOUT, 0};
      ::poll(&out, 1, kBusyWaitMilliseconds);
    } else {
      return WriteEnd::Failed;
    }
  }
  return WriteEnd::Whole;
}

}  // namespace maskgen
