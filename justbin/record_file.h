// The record file. Records are built straight into a batch of whole records, which is handed
// to the system in one large write when it is full and whenever the run ends, so that every
// finished record is in the file on every way out. A write that stores only part of what it
// was given is continued; the first failure is kept and ends all writing, and a record that
// got into the file only in part is cut off again, so that the file holds whole records.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace justbin {

inline constexpr std::size_t kRecordBatchSize = std::size_t{1} << 20;

// The system call that stores bytes; tests put a fake in its place.
using WriteProc = ssize_t (*)(int fd, const void* data, std::size_t size);

struct DestOpening {
  int fd = -1;
  int error = 0;                // the system's error number when fd is -1
  bool same_as_source = false;  // refused: it is the source under another name
};

// Creates the record file, or empties the existing one. A file that is the source itself
// (same device and inode, whatever the name) is refused before anything in it changes.
DestOpening CreateDest(const std::string& name, int source_fd);

class RecordFile {
 public:
  RecordFile(int fd, std::size_t record_size, std::size_t batch_size = kRecordBatchSize,
             WriteProc write = nullptr);
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Room for the next record (record_size bytes), or null when the batch had to be handed
  // over first and that failed.
  char* ReserveRecord();
  // The reserved record is finished.
  void CommitRecord() { used_ += record_size_; }

  // Hands every finished record to the system; false when a write failed.
  bool Flush();
  // Flush, then close the file; false when either failed.
  bool Close();

  int error() const { return error_; }  // the system's error number of the first failure

 private:
  void CutPartRecord();

  int fd_;
  std::size_t record_size_;
  WriteProc write_;
  std::vector<char> batch_;
  std::size_t used_ = 0;
  std::uint64_t stored_ = 0;  // bytes the system has taken since the file was emptied
  int error_ = 0;
};

}  // namespace justbin
