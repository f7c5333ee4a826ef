#include "justbin/record_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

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
    : fd_(fd), record_size_(record_size), write_(write != nullptr ? write : &::write) {
  for (auto& batch : batches_) {
    batch.resize(std::max<std::size_t>(batch_size / record_size, 1) * record_size);
  }
}

RecordFile::~RecordFile() {
  StopWriter();
}

char* RecordFile::ReserveRecord() {
  auto& batch = batches_[filling_];
  if (used_ + record_size_ > batch.size()) {
    if (!HandOver(true)) return nullptr;
    return batches_[filling_].data();
  }
  return batch.data() + used_;
}

bool RecordFile::Flush() {
  return HandOver(false) && AwaitWriter();
}

int RecordFile::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

// Gives the finished records to the writer once the batch before them is stored, and goes on
// in the other batch. Without a writer (a file that fits in one batch, or a thread that could
// not be started), they are stored right here.
bool RecordFile::HandOver(bool may_start_writer) {
  if (!AwaitWriter()) return false;
  if (used_ == 0) return true;
  if (may_start_writer && !writer_.joinable()) StartWriter();
  if (!writer_.joinable()) {
    const int error = Store(batches_[filling_].data(), used_);
    used_ = 0;
    if (error == 0) return true;
    std::lock_guard lock(mutex_);
    error_ = error;
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    job_ = batches_[filling_].data();
    job_size_ = used_;
  }
  job_given_.notify_one();
  filling_ = 1 - filling_;
  used_ = 0;
  return true;
}

// Waits until the writer has stored what it was given; false once any write has failed.
bool RecordFile::AwaitWriter() {
  std::unique_lock lock(mutex_);
  job_done_.wait(lock, [this] { return job_ == nullptr; });
  return error_ == 0;
}

void RecordFile::StartWriter() {
  sigset_t all, usual;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &usual);
  try {
    writer_ = std::thread(&RecordFile::WriterLoop, this);
  } catch (const std::system_error&) {
    // No thread: the records are stored by the run itself, as before there was a writer.
  }
  pthread_sigmask(SIG_SETMASK, &usual, nullptr);
}

void RecordFile::StopWriter() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  job_given_.notify_one();
  writer_.join();
}

void RecordFile::WriterLoop() {
  std::unique_lock lock(mutex_);
  while (true) {
    job_given_.wait(lock, [this] { return job_ != nullptr || quit_; });
    if (job_ == nullptr) return;
    const char* data = job_;
    const std::size_t size = job_size_;
    lock.unlock();
    const int error = Store(data, size);
    lock.lock();
    if (error != 0 && error_ == 0) error_ = error;
    job_ = nullptr;
    job_done_.notify_one();
  }
}

// Writes `size` bytes, continuing after a partial write; the system's error number of a
// failure, or 0.
int RecordFile::Store(const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t stored = write_(fd_, data + done, size - done);
    if (stored > 0) {
      done += static_cast<std::size_t>(stored);
      stored_ += static_cast<std::uint64_t>(stored);
    } else if (stored < 0 && errno == EINTR) {
      continue;  // a stop signal is dealt with once the finished records are stored
    } else {
      // A write that stores nothing without an error is no progress either.
      const int error = stored < 0 ? errno : EIO;
      CutPartRecord();
      return error;
    }
  }
  return 0;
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
  StopWriter();
  if (fd_ < 0) return flushed;
  const int closed = close(fd_);
  fd_ = -1;
  if (!flushed) return false;
  const int close_error = closed != 0 ? errno : 0;
  if (close_error != 0 && close_error != EINTR) {
    std::lock_guard lock(mutex_);
    error_ = close_error;
    return false;
  }
  return true;
}

}  // namespace justbin
