#include "justbin/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "justbin/stop_signals.h"

namespace justbin {

Opening OpenSource(const char* name) {
  int fd;
  do {
    fd = open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR && PendingStopSignal() == 0);
  if (fd < 0) return {-1, errno};
  struct stat status;
  int error = 0;
  if (fstat(fd, &status) != 0) {
    error = errno;
  } else if (S_ISDIR(status.st_mode)) {
    error = EISDIR;
  }
  if (error != 0) {
    close(fd);
    return {-1, error};
  }
  return {fd, 0};
}

ReadResult SourceFile::Read(char* into, std::size_t capacity) {
  while (true) {
    if (WaitUntilReadable(fd_) == WaitResult::Stopped) return {ReadStatus::Stopped};
    const ssize_t got = read(fd_, into, capacity);
    if (got > 0) return {ReadStatus::Data, static_cast<std::size_t>(got)};
    if (got == 0) return {ReadStatus::End};
    if (errno != EINTR && errno != EAGAIN) return {ReadStatus::Failed, 0, errno};
  }
}

}  // namespace justbin
