// The record file's batches, with a fake in place of the system's write: every record arrives
// whole and in order across many batches (and so through the writer thread), a partial write
// is continued, and a failed write is reported and ends all writing, with what was stored
// before it kept. The same for records handed over from rooms of their own. Then the system's
// own write on a non-blocking pipe that is full.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "justbin/record_file.h"

namespace {

constexpr std::size_t kRecordSize = 7;
constexpr std::size_t kBatchSize = 4 * kRecordSize;

// What the fake write stored, how much it takes per call, and the call that fails.
struct FakeDisk {
  std::string stored;
  std::size_t most_per_call = 0;  // 0: everything it is given
  int failing_call = 0;           // 0: none
  int delay_us = 0;               // how long each call takes
  int calls = 0;
};
FakeDisk g_disk;

ssize_t FakeWrite(int, const void* data, std::size_t size) {
  ++g_disk.calls;
  if (g_disk.delay_us > 0) usleep(static_cast<useconds_t>(g_disk.delay_us));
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

TEST(RecordFile, RecordsBuiltElsewhereAreStoredInOrderBeforeTheirRoomIsReused) {
  // Three rooms taken in turn, as the builders' pieces are: a room may be filled again once
  // two more hand-overs have returned. Slow writes give the writer time to fall behind.
  for (std::size_t most : {std::size_t{0}, std::size_t{3}}) {
    SCOPED_TRACE(most == 0 ? "whole writes" : "partial writes of 3 bytes");
    g_disk = FakeDisk{};
    g_disk.most_per_call = most;
    g_disk.delay_us = 300;
    justbin::RecordFile file(kRecordSize, kBatchSize, &FakeWrite);
    std::string rooms[3];
    std::string want;
    int next = 0;
    for (int piece = 0; piece < 60; ++piece) {
      std::string& room = rooms[piece % 3];
      room.clear();
      for (int n = 0; n < piece % 4; ++n) room += RecordNumber(next++);  // empty pieces too
      want += room;
      ASSERT_TRUE(file.HandOverRecords(room.data(), room.size()));
      if (piece == 30) {  // records of a batch between them keep their place
        ASSERT_EQ(WriteRecords(file, 2), 2);
        want += Records(2);
      }
    }
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(g_disk.stored, want);
  }
}

TEST(RecordFile, AFailedWriteOfRecordsBuiltElsewhereEndsTheWriting) {
  g_disk = FakeDisk{};
  g_disk.failing_call = 2;
  justbin::RecordFile file(kRecordSize, kBatchSize, &FakeWrite);
  const std::string room = Records(5);
  bool refused = false;
  for (int piece = 0; piece < 10 && !refused; ++piece) {
    refused = !file.HandOverRecords(room.data(), room.size());
  }
  EXPECT_TRUE(refused);
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(file.error(), ENOSPC);
  EXPECT_EQ(g_disk.stored, room);
  EXPECT_EQ(g_disk.calls, 2);
}

TEST(RecordFile, ANonBlockingPipeThatIsFullGetsEveryRecordOnceItsReaderComes) {
  // DEST handed over in non-blocking mode and full, its reader starting late and reading
  // slowly: the system's own write meets EAGAIN over and over, in the writer thread and in
  // the run's own store of the last batch.
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  const std::string filler(4096, '#');
  std::size_t filled = 0;
  for (ssize_t n; (n = write(ends[1], filler.data(), filler.size())) > 0;) {
    filled += static_cast<std::size_t>(n);
  }
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    char chunk[1000];
    for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) != 0;) {
      if (n > 0) got.append(chunk, static_cast<std::size_t>(n));
      if (n < 0 && errno != EINTR) break;
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  justbin::RecordFile file(kRecordSize, 1000 * kRecordSize);
  ASSERT_TRUE(file.has_memory());
  file.Attach(ends[1]);
  const int kRecords = 30001;
  const bool all_taken = WriteRecords(file, kRecords) == kRecords;
  const int flags = fcntl(ends[1], F_GETFL);
  const bool closed = file.Close();
  reader.join();
  close(ends[0]);
  EXPECT_TRUE(all_taken);
  EXPECT_TRUE(closed) << "error " << file.error();
  EXPECT_NE(flags & O_NONBLOCK, 0) << "the shared mode was changed";
  ASSERT_GE(got.size(), filled);
  EXPECT_TRUE(got.substr(filled) == Records(kRecords)) << got.size() - filled << " bytes";
}

}  // namespace
