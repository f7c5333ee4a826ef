#include "justbin/write_all.h"

#include <cerrno>

namespace justbin {

WriteAllResult WriteAll(int fd, const char* data, std::size_t size, OnInterrupt on_interrupt,
                        WriteProc write) {
  WriteAllResult result;
  while (result.written < size) {
    const ssize_t stored = write(fd, data + result.written, size - result.written);
    if (stored > 0) {
      result.written += static_cast<std::size_t>(stored);
    } else if (stored < 0 && errno == EINTR && on_interrupt == OnInterrupt::WriteAgain) {
      continue;
    } else {
      // A write that stores nothing without an error is no progress either.
      result.error = stored < 0 ? errno : EIO;
      break;
    }
  }
  return result;
}

}  // namespace justbin
