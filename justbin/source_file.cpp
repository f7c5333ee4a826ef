/*
 * Opens the source and supplies its bytes in blocks: bytes given back come first, then fresh
 * reads, each after a wait that an ending signal can break off.
 */
#include "justbin/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "justbin/ending_signals.h"

namespace justbin {

Opening OpenSource(const char* name) {
  int fd;
  do {
    fd = open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR && PendingEndingSignal() == 0);
  if (fd < 0) return {-1, errno};
  struct stat status;
  int error = 0;
  if (fstat(fd, &status) != 0) {
    // Saved at once, since the close below may change errno.
    error = errno;
  } else if (S_ISDIR(status.st_mode)) {
    error = EISDIR;
  }
  if (error != 0) {
    close(fd);
    return {-1, error};
  }
  return {fd, 0, S_ISREG(status.st_mode)};
}

ReadResult SourceFile::Read(char* into, std::size_t capacity) {
  if (!given_back_.empty()) {
    // With 10 bytes given back and a capacity of 4, three calls return 4, 4 and 2; none tops up
    // from the file.
    const std::size_t count = std::min(capacity, given_back_.size());
    std::memcpy(into, given_back_.data(), count);
    given_back_.remove_prefix(count);
    return {ReadStatus::Data, count};
  }
  while (true) {
    if (WaitUntilReadable(fd_) == WaitResult::EndingSignal) return {ReadStatus::EndingSignal};
    const ssize_t got = read(fd_, into, capacity);
    if (got > 0) return {ReadStatus::Data, static_cast<std::size_t>(got)};
    if (got == 0) return {ReadStatus::End};
    // EINTR and EAGAIN lead back to the wait, where an ending signal is noticed.
    if (errno != EINTR && errno != EAGAIN) return {ReadStatus::Failed, 0, errno};
  }
}

}  // namespace justbin
