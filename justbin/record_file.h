// The record file. Records are built straight into a batch of whole records, which is handed
// to the system in one large write when it is full and whenever the run ends, so that every
// finished record is in the file on every way out. A write that stores only part of what it
// was given is continued; the first failure is kept and ends all writing, and a record that
// got into the file only in part is cut off again, so that the file holds whole records.
//
// Once a first batch is full, a writer thread takes over the writing: it stores one batch
// while the next is being filled, so that the system's work on the file overlaps the building
// of records. At most one batch is with it at a time. Records built elsewhere (by the builder
// threads of a run without echo) are handed to it straight from where they were built, and of
// those it holds two, so that it can go on to the next as soon as it has stored one. A failure
// it meets is seen at the next hand-over, and at the latest by Flush and Close, which wait
// until everything handed over is stored. The writer takes no signals, so ending signals reach
// the run itself. A writer that cannot be started is no failure: the run then stores each
// batch itself.
//
// The lines cut short by their TABs are counted as their records are stored, so that a run
// names only lines whose records are in the file, whatever way it ends and however the records
// were built.
//
// The batches are taken when the record file is made, before the file is opened, so that a
// run that lacks the memory leaves an existing file as it was.
#pragma once

#include <sys/types.h>

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "justbin/cut_lines.h"
#include "justbin/memory_block.h"
#include "justbin/thread_sync.h"
#include "justbin/write_whole.h"

namespace justbin {

inline constexpr std::size_t kRecordBatchSize = std::size_t{1} << 20;
// The bytes past a reserved record that may be overwritten while it is built, for the record
// builder's 16-byte moves: the batches have that much room behind them.
inline constexpr std::size_t kWritableMargin = 16;

// Which records of one hand-over are of lines cut short by their TABs: their places among its
// records, 0 for the first, in order. A hand-over holds at most kMostCutMarks of them.
inline constexpr std::uint32_t kMostCutMarks = 4096;
struct CutMarks {
  std::uint32_t count = 0;
  std::uint32_t place[kMostCutMarks];
  bool full() const { return count == kMostCutMarks; }
  void Add(std::size_t record) { place[count++] = static_cast<std::uint32_t>(record); }
};

struct DestOpening {
  int fd = -1;
  int error = 0;                // the system's error number when fd is -1
  bool same_as_source = false;  // refused: it is the source under another name
};

// Creates the record file, or empties the existing one. A file that is the source itself
// (same device and inode, whatever the name, or another spelling of the source's name
// `source_name` where the file system folds letter case: file_identity.h) is refused before
// it is opened for writing.
DestOpening CreateDest(const char* name, const char* source_name, int source_fd);

class RecordFile {
 public:
  explicit RecordFile(std::size_t record_size, std::size_t batch_size = kRecordBatchSize,
                      WriteProc write = &::write);
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  // False when the batches could not be had; nothing else may be called then.
  bool has_memory() const {
    return batches_[0] != nullptr && batches_[1] != nullptr && batch_cuts_[0] != nullptr &&
           batch_cuts_[1] != nullptr;
  }
  // The file the records go to, open for writing; Close closes it.
  void Attach(int fd) { fd_ = fd; }

  // Room for the next record (record_size bytes, and kWritableMargin more that may be
  // overwritten until the record is committed), or null when the batch had to be handed over
  // first and that failed.
  char* ReserveRecord();
  // The reserved record is finished; `cut` when its line is cut short by TABs.
  void CommitRecord(bool cut = false) {
    if (cut) batch_cuts_[filling_]->Add(used_ / record_size_);
    used_ += record_size_;
  }

  // Hands over `size` bytes of whole records built outside the batches, to be stored after
  // every record before them, with the marks of those cut short (none when null); as with the
  // batches, the writer takes over once a batch's worth is stored. The records and the marks
  // must stay as they are until the second hand-over after this one or Flush returns; false
  // when a write failed.
  bool HandOverRecords(const char* records, std::size_t size, const CutMarks* cuts = nullptr);

  // Hands every finished record to the system and waits until they are stored; false when a
  // write failed.
  bool Flush();
  // Flush, then close the file; false when either failed.
  bool Close();

  int error() const;  // the system's error number of the first failure
  // The lines cut short by TABs among the records stored; call it after Close.
  const CutLines& stored_cut_lines() const { return stored_cut_; }

 private:
  bool HandOver(bool may_start_writer);
  bool Give(const char* data, std::size_t size, const CutMarks* cuts, bool may_start_writer,
            int may_wait);
  bool AwaitWriter(int may_wait);
  void StartWriter();
  void StopWriter();
  static void* WriterMain(void* self);
  void WriterLoop();
  int Store(const char* data, std::size_t size, const CutMarks* cuts);
  void CutPartRecord();

  int fd_ = -1;
  std::size_t record_size_;
  std::size_t batch_size_;  // whole records
  WriteProc write_;
  MemoryBlock batches_[2];  // one is filled while the writer stores the other
  ObjectBlock<CutMarks> batch_cuts_[2];
  int filling_ = 0;
  std::size_t used_ = 0;  // bytes of finished records in the batch being filled
  // Touched only by whoever is storing: the bytes the system has taken since the file was
  // emptied, and the lines cut short among the whole records in them.
  std::uint64_t stored_ = 0;
  CutLines stored_cut_;

  // Shared with the writer thread, under mutex_.
  mutable Mutex mutex_;
  Condition job_given_;
  Condition job_done_;
  struct Job {
    const char* data = nullptr;
    std::size_t size = 0;
    const CutMarks* cuts = nullptr;
  };
  Job jobs_[2];  // handed over and not yet stored, the oldest first
  int job_count_ = 0;
  bool quit_ = false;
  int error_ = 0;
  pthread_t writer_{};
  bool has_writer_ = false;
};

}  // namespace justbin
