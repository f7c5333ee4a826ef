// The record file's batches, with a fake in place of the system's write: every record arrives
// whole and in order across many batches (and so through the writer thread), a partial write
// is continued, and a failed write is reported and ends all writing, with what was stored
// before it kept.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "justbin/record_file.h"

namespace {

constexpr std::size_t kRecordSize = 7;
constexpr std::size_t kBatchSize = 4 * kRecordSize;

// What the fake write stored, how much it takes per call, and the call that fails.
struct FakeDisk {
  std::string stored;
  std::size_t most_per_call = 0;  // 0: everything it is given
  int failing_call = 0;           // 0: none
  int calls = 0;
};
FakeDisk g_disk;

ssize_t FakeWrite(int, const void* data, std::size_t size) {
  ++g_disk.calls;
  if (g_disk.calls == g_disk.failing_call) {
    errno = ENOSPC;
    return -1;
  }
  if (g_disk.most_per_call != 0 && size > g_disk.most_per_call) size = g_disk.most_per_call;
  g_disk.stored.append(static_cast<const char*>(data), size);
  return static_cast<ssize_t>(size);
}

// Record n: its number in six digits and a zero byte.
std::string RecordNumber(int n) {
  const std::string digits = std::to_string(n);
  std::string record(kRecordSize - 1 - digits.size(), '0');
  record += digits;
  record += '\0';
  return record;
}

// Writes records 0 .. count - 1 until one cannot be reserved; the number written.
int WriteRecords(justbin::RecordFile& file, int count) {
  for (int n = 0; n < count; ++n) {
    char* room = file.ReserveRecord();
    if (room == nullptr) return n;
    const std::string record = RecordNumber(n);
    std::memcpy(room, record.data(), kRecordSize);
    file.CommitRecord();
  }
  return count;
}

std::string Records(int count) {
  std::string all;
  for (int n = 0; n < count; ++n) all += RecordNumber(n);
  return all;
}

TEST(RecordFile, EveryRecordArrivesWholeAndInOrder) {
  for (std::size_t most : {std::size_t{0}, std::size_t{5}}) {
    SCOPED_TRACE(most == 0 ? "whole writes" : "partial writes of 5 bytes");
    g_disk = FakeDisk{};
    g_disk.most_per_call = most;
    justbin::RecordFile file(kRecordSize, kBatchSize, &FakeWrite);
    ASSERT_EQ(WriteRecords(file, 1001), 1001);
    ASSERT_TRUE(file.Flush());
    EXPECT_EQ(g_disk.stored, Records(1001)) << "Flush waits until everything is stored";
    ASSERT_EQ(WriteRecords(file, 3), 3);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(g_disk.stored, Records(1001) + Records(3));
  }
}

TEST(RecordFile, AFailedWriteIsReportedAndEndsTheWriting) {
  for (int failing : {1, 2, 3, 7}) {
    SCOPED_TRACE("failing write " + std::to_string(failing));
    g_disk = FakeDisk{};
    g_disk.failing_call = failing;
    justbin::RecordFile file(kRecordSize, kBatchSize, &FakeWrite);
    const int written = WriteRecords(file, 1000);
    EXPECT_LT(written, 1000) << "a record was accepted long after the failure";
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(file.error(), ENOSPC);
    // Exactly the batches before the failing write are stored, and no call came after it.
    EXPECT_EQ(g_disk.stored, Records((failing - 1) * 4));
    EXPECT_EQ(g_disk.calls, failing);
  }
}

TEST(RecordFile, AFailureOnTheLastBatchIsReportedByClose) {
  g_disk = FakeDisk{};
  g_disk.failing_call = 3;
  justbin::RecordFile file(kRecordSize, kBatchSize, &FakeWrite);
  ASSERT_EQ(WriteRecords(file, 10), 10);  // two full batches and two records
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(file.error(), ENOSPC);
  EXPECT_EQ(g_disk.stored, Records(8));
}

}  // namespace
