#include "justbin/record_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "justbin/ending_signals.h"
#include "justbin/file_identity.h"

namespace justbin {

// A DEST that exists is told from the source before it is opened for writing: by its device
// and inode, or, where the file system numbers a file by its name's spelling, by its spelling.
bool IsTheSource(const char* name, const char* source_name, int source_fd) {
  struct stat dest, source;
  if (stat(name, &dest) != 0 || fstat(source_fd, &source) != 0) return false;
  if (dest.st_dev != source.st_dev) return false;
  return dest.st_ino == source.st_ino || (S_ISREG(dest.st_mode) && S_ISREG(source.st_mode) &&
                                          SpellingsOfOneFile(name, source_name));
}

DestOpening CreateDest(const char* name, const char* source_name, int source_fd) {
  if (IsTheSource(name, source_name, source_fd)) return {-1, 0, true};
  // Opened without emptying, so that the test for the source, made again on what was opened,
  // comes before any change.
  int fd;
  do {
    fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR && PendingEndingSignal() == 0);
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

RecordFile::RecordFile(std::size_t record_size, std::size_t batch_size, WriteProc write)
    : record_size_(record_size),
      batch_size_(std::max<std::size_t>(batch_size / record_size, 1) * record_size),
      write_(write) {
  // Left unset: only the bytes of records are ever written or read.
  for (auto& batch : batches_) batch = TakeBlock(batch_size_);
  for (auto& cuts : batch_cuts_) cuts = TakeObject<CutMarks>();
}

RecordFile::~RecordFile() {
  StopWriter();
}

char* RecordFile::ReserveRecord() {
  if (used_ + record_size_ > batch_size_ || batch_cuts_[filling_]->full()) {
    if (!HandOver(true)) return nullptr;
  }
  return batches_[filling_].get() + used_;
}

bool RecordFile::Flush() {
  return HandOver(false) && AwaitWriter(0);
}

int RecordFile::error() const {
  MutexLock lock(mutex_);
  return error_;
}

bool RecordFile::HandOverRecords(const char* records, std::size_t size, const CutMarks* cuts) {
  if (used_ > 0 && !HandOver(false)) return false;
  // Without a writer, stored_ is only touched here.
  const bool may_start_writer = !has_writer_ && stored_ >= batch_size_;
  return Give(records, size, cuts, may_start_writer, 1);
}

// Gives the finished records of the batch to the writer and goes on in the other batch.
bool RecordFile::HandOver(bool may_start_writer) {
  if (used_ == 0) return AwaitWriter(0);
  if (!Give(batches_[filling_].get(), used_, batch_cuts_[filling_].get(), may_start_writer, 0)) {
    return false;
  }
  // The writer is done with the other batch: a batch is given only once it holds nothing more.
  filling_ = 1 - filling_;
  used_ = 0;
  batch_cuts_[filling_]->count = 0;
  return true;
}

// Gives `size` bytes of records to the writer once it holds no more than `may_wait` others;
// every hand-over counts, even one of no records. Without a writer (a file that fits in one
// batch, or a thread that could not be started), they are stored right here.
bool RecordFile::Give(const char* data, std::size_t size, const CutMarks* cuts,
                      bool may_start_writer, int may_wait) {
  if (!AwaitWriter(may_wait)) return false;
  if (may_start_writer && !has_writer_) StartWriter();
  if (!has_writer_) {
    const int error = Store(data, size, cuts);
    if (error == 0) return true;
    MutexLock lock(mutex_);
    error_ = error;
    return false;
  }
  {
    MutexLock lock(mutex_);
    jobs_[job_count_++] = {data, size, cuts};
  }
  job_given_.NotifyOne();
  return true;
}

// Waits until the writer holds no more than `may_wait` hand-overs; false once any write has
// failed.
bool RecordFile::AwaitWriter(int may_wait) {
  MutexLock lock(mutex_);
  job_done_.Wait(lock, [this, may_wait] { return job_count_ <= may_wait; });
  return error_ == 0;
}

void RecordFile::StartWriter() {
  has_writer_ = StartThreadWithoutSignals(writer_, &RecordFile::WriterMain, this);
}

void RecordFile::StopWriter() {
  if (!has_writer_) return;
  {
    MutexLock lock(mutex_);
    quit_ = true;
  }
  job_given_.NotifyOne();
  pthread_join(writer_, nullptr);
  has_writer_ = false;
}

void* RecordFile::WriterMain(void* self) {
  static_cast<RecordFile*>(self)->WriterLoop();
  return nullptr;
}

void RecordFile::WriterLoop() {
  MutexLock lock(mutex_);
  while (true) {
    job_given_.Wait(lock, [this] { return job_count_ > 0 || quit_; });
    if (job_count_ == 0) return;
    // After a failure nothing more is written; the jobs given meanwhile are let go.
    const Job job = jobs_[0];
    const bool failed_before = error_ != 0;
    lock.Unlock();
    const int error = failed_before ? 0 : Store(job.data, job.size, job.cuts);
    lock.Lock();
    if (error != 0 && error_ == 0) error_ = error;
    jobs_[0] = jobs_[1];
    --job_count_;
    job_done_.NotifyOne();
  }
}

// Stores `size` bytes; the system's error number of a failure, or 0. An ending signal that
// interrupts a write is dealt with once the finished records are stored. The records start
// after whole records, since nothing is stored after a failure.
int RecordFile::Store(const char* data, std::size_t size, const CutMarks* cuts) {
  const WriteWholeResult wrote = WriteWhole(fd_, data, size, OnInterrupt::WriteAgain, write_);
  const std::uint64_t records_before = stored_ / record_size_;
  const std::uint64_t whole = wrote.written / record_size_;
  for (std::uint32_t i = 0; cuts != nullptr && i < cuts->count && cuts->place[i] < whole; ++i) {
    stored_cut_.Add(records_before + cuts->place[i] + 1);
  }
  stored_ += wrote.written;
  if (wrote.error != 0) CutPartRecord();
  return wrote.error;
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
    MutexLock lock(mutex_);
    error_ = close_error;
    return false;
  }
  return true;
}

}  // namespace justbin
