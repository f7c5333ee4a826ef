#include "justbin/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "justbin/stop_signals.h"

namespace justbin {

DestOpening CreateDest(const std::string& name, int source_fd) {
  // Opened without emptying, so that the test for the source comes before any change.
  int fd;
  do {
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR && PendingStopSignal() == 0);
  if (fd < 0) return {-1, errno, false};

  struct stat dest, source;
  int error = 0;
  if (fstat(fd, &dest) != 0 || fstat(source_fd, &source) != 0) {
    error = errno;
  } else if (dest.st_dev == source.st_dev && dest.st_ino == source.st_ino) {
    close(fd);
    return {-1, 0, true};
  } else if (S_ISREG(dest.st_mode) && dest.st_size != 0 && ftruncate(fd, 0) != 0) {
    // Devices and pipes have nothing to empty, and neither has an empty file. (On ext4 a
    // truncation also makes the close wait for the whole file to be handed to the disk.)
    error = errno;
  }
  if (error != 0) {
    close(fd);
    return {-1, error, false};
  }
  return {fd, 0, false};
}

RecordFile::RecordFile(int fd, std::size_t record_size, std::size_t batch_size, WriteProc write)
    : fd_(fd),
      record_size_(record_size),
      write_(write != nullptr ? write : &::write),
      batch_(std::max<std::size_t>(batch_size / record_size, 1) * record_size) {}

char* RecordFile::ReserveRecord() {
  if (used_ + record_size_ > batch_.size() && !Flush()) return nullptr;
  return batch_.data() + used_;
}

bool RecordFile::Flush() {
  if (error_ != 0) return false;
  std::size_t done = 0;
  while (done < used_) {
    const ssize_t stored = write_(fd_, batch_.data() + done, used_ - done);
    if (stored > 0) {
      done += static_cast<std::size_t>(stored);
      stored_ += static_cast<std::uint64_t>(stored);
    } else if (stored < 0 && errno == EINTR) {
      continue;  // a stop signal is dealt with once the finished records are stored
    } else {
      // A write that stores nothing without an error is no progress either.
      error_ = stored < 0 ? errno : EIO;
      CutPartRecord();
      return false;
    }
  }
  used_ = 0;
  return true;
}

// A file-size limit or a full disk can stop a write in the middle of a record. Only a regular
// file can be cut; for a device or a pipe the call fails and nothing changes.
void RecordFile::CutPartRecord() {
  const std::uint64_t part = stored_ % record_size_;
  if (part == 0) return;
  if (ftruncate(fd_, static_cast<off_t>(stored_ - part)) == 0) stored_ -= part;
}

bool RecordFile::Close() {
  const bool flushed = Flush();
  if (fd_ < 0) return flushed;
  const int closed = close(fd_);
  fd_ = -1;
  if (!flushed) return false;
  if (closed != 0 && errno != EINTR) {
    error_ = errno;
    return false;
  }
  return true;
}

}  // namespace justbin
