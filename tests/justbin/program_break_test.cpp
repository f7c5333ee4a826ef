// The user's break and the other ending signals on the built justbin: while a read waits for
// input, while an echo or a record write waits on a pipe, in the middle of a long run on one
// thread or on several, and while the source is opened. Every finished record is stored, none
// of a line after the break, and the run ends with "^C" and status 255.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "background_justbin.h"
#include "program_test_support.h"
#include "support/run_program.h"
#include "support/task_state.h"
#include "support/temp_dir.h"

namespace {

constexpr int kWidth = justbin_program::kNumberedWidth;
using justbin_program::BackgroundJustbin;
using justbin_program::ConvertingLine;
using justbin_program::HoldFifoOpen;
using justbin_program::NumberedLine;
using justbin_program::NumberedRecords;
using justbin_program::NumberedText;
using justbin_program::Record;
using justbin_program::SameBytes;
using justbin_program::WriteWholeTo;
using test_support::AwaitSignalTaken;
using test_support::AwaitWaitChannel;
using test_support::FileExists;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// Bytes waiting in the pipe or FIFO of `fd` (0 when that cannot be told).
std::size_t BytesInPipe(int fd) {
  int count = 0;
  return ioctl(fd, FIONREAD, &count) == 0 ? static_cast<std::size_t>(count) : 0;
}

TEST(ProgramBreak, SigintWhileAReadWaitsForMoreLines) {
  TempDir dir;
  const int fifo = HoldFifoOpen(dir / "in.fifo");
  ASSERT_GE(fifo, 0);
  WriteWholeTo(fifo, "one two\r\nthree\r\n");
  BackgroundJustbin justbin(dir, {"in.fifo", "out.bin", "10", "/E"});
  ASSERT_GT(justbin.pid(), 0);
  // Both lines are echoed, so the program has their records and now waits for a third line.
  ASSERT_TRUE(justbin.AwaitOutput("2: three\r\n", 60));
  ASSERT_EQ(kill(justbin.pid(), SIGINT), 0);
  const auto run = justbin.Finish(60);
  close(fifo);  // only now: the program ended while the source was still open
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.out, ConvertingLine("in.fifo", "out.bin", 10) + "1: one two\r\n2: three\r\n^C\r\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir / "out.bin"), Record("one    two", 10) + Record("three", 10));
}

// The bytes a FIFO holds that nobody has read yet.
std::size_t UnreadInFifo(int fd) {
  int count = 0;
  return ioctl(fd, FIONREAD, &count) == 0 ? static_cast<std::size_t>(count) : 0;
}

TEST(ProgramBreak, SigintStopsWithinThePieceBeingRead) {
  // The source is a FIFO the test writes. The run stops where the break finds it: no read of
  // the source after it (what the test writes then stays in the FIFO), and records only of the
  // lines finished before it. The break comes while the run waits for the end of a line, or
  // while an echo waits on a full pipe with lines of the piece read still to convert.
  struct Case {
    const char* name;
    std::string first;  // written before the program starts
    bool echo;
    const char* wait_channel;  // where the program waits when the break comes
    int finished;              // records of the lines before the break; -1: the lines echoed
  };
  const int kInPiece = 3800;  // 64,600 bytes: one read, and an echo of more than a pipe holds
  const Case kCases[] = {
      {"waiting for the rest of line 4", NumberedText(3) + "line 00000", false, "do_sys_poll", 3},
      {"waiting for the rest of line 4, with /E", NumberedText(3) + "line 00000", true,
       "do_sys_poll", 3},
      {"an echo waits, lines of the piece left", NumberedText(kInPiece), true, "pipe_write", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const int fifo = HoldFifoOpen(dir / "in.fifo", O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    WriteWholeTo(fifo, c.first);
    std::vector<std::string> words = {"in.fifo", "out.bin", std::to_string(kWidth)};
    if (c.echo) words.push_back("/E");
    BackgroundJustbin justbin(dir, words);
    ASSERT_GT(justbin.pid(), 0);
    if (!AwaitWaitChannel(justbin.pid(), c.wait_channel)) {
      close(fifo);
      GTEST_SKIP() << "the kernel does not show where the program waits";
    }
    ASSERT_EQ(UnreadInFifo(fifo), 0u) << "the program has not read what it was given";
    ASSERT_EQ(kill(justbin.pid(), SIGINT), 0);
    // The rest of line 4 and more lines, there to be read at once if the run went on.
    std::string later = "0004\r\n";
    for (int i = 5; i <= 400; ++i) later += NumberedLine(i) + "\r\n";
    WriteWholeTo(fifo, later);
    const auto run = justbin.Finish(60);
    const std::size_t unread = UnreadInFifo(fifo);
    close(fifo);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(unread, later.size()) << "the source was read after the break";
    std::string echoed;
    int finished = c.finished;
    if (c.echo) {
      for (finished = 0;
           run.out.find("\r\n" + std::to_string(finished + 1) + ": ") != std::string::npos;) {
        ++finished;
        echoed += std::to_string(finished) + ": " + NumberedLine(finished) + "\r\n";
      }
    }
    if (c.finished >= 0) {
      EXPECT_EQ(finished, c.finished);
    }
    EXPECT_LT(finished, kInPiece) << "the break came within the piece";
    EXPECT_TRUE(
        SameBytes(run.out, ConvertingLine("in.fifo", "out.bin", kWidth) + echoed + "^C\r\n"));
    EXPECT_TRUE(SameBytes(ReadFile(dir / "out.bin"), NumberedRecords(finished)));
  }
}

TEST(ProgramBreak, SigintDuringARunOnSeveralThreadsReadsNoMoreOfTheSource) {
  // A file converted on the builder threads into a FIFO that the test does not read yet: the
  // run reads pieces ahead until it waits to store records. After the break nothing more of
  // the source is read, though most of it is left, and once the test reads DEST, it gets
  // whole records of the first lines, none of a line the run had not read.
  constexpr int kLines = 400000;  // 6.8 MB, far more than the pieces in flight
  TempDir dir;
  const std::string text = NumberedText(kLines);
  WriteFile(dir / "in.txt", text);
  const int fifo = HoldFifoOpen(dir / "out.fifo", O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  // The sanitizer's leak check reads files of its own at the end.
  BackgroundJustbin justbin(dir, {"in.txt", "out.fifo", std::to_string(kWidth)},
                            {justbin_program::AsanOptionsWithoutLeakCheck()});
  ASSERT_GT(justbin.pid(), 0);
  if (!AwaitWaitChannel(justbin.pid(), "pipe_write")) {
    close(fifo);
    GTEST_SKIP() << "the kernel does not show where the program waits";
  }
  const long read_before = justbin.BytesRead();
  ASSERT_GT(read_before, 0);
  ASSERT_EQ(kill(justbin.pid(), SIGINT), 0);
  // The break comes while the records wait for the reader.
  const bool taken = AwaitSignalTaken(justbin.pid(), SIGINT);
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    char bytes[65536];
    const ssize_t count = read(fifo, bytes, sizeof bytes);
    if (count > 0) {
      got.append(bytes, static_cast<std::size_t>(count));
    } else {
      ended = justbin.AwaitEndKeepingCounts(0);
      usleep(1000);
    }
  }
  while (true) {  // what the FIFO still holds
    char bytes[65536];
    const ssize_t count = read(fifo, bytes, sizeof bytes);
    if (count <= 0) break;
    got.append(bytes, static_cast<std::size_t>(count));
  }
  const long read_after = justbin.BytesRead();
  const auto run = justbin.Finish(60);
  ASSERT_TRUE(taken) << "the program did not take the break while its records waited";
  close(fifo);
  ASSERT_TRUE(ended);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.out, ConvertingLine("in.txt", "out.fifo", kWidth) + "^C\r\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_after, read_before) << "the source was read after the break";
  EXPECT_LT(read_before, static_cast<long>(text.size()) / 2);
  ASSERT_EQ(got.size() % (kWidth + 1), 0u);
  const std::size_t finished = got.size() / (kWidth + 1);
  EXPECT_LE(finished * 17, static_cast<std::size_t>(read_before));
  EXPECT_TRUE(SameBytes(got, NumberedRecords(static_cast<int>(finished))));
}

TEST(ProgramBreak, SigintDuringALongRunKeepsEveryFinishedRecord) {
  TempDir dir;
  const int fifo = HoldFifoOpen(dir / "in.fifo", O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  // A feeder that keeps the source flowing for as long as the test wants.
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    std::string pending;
    int next = 1;
    while (!stop) {
      while (pending.size() < 65536) pending += NumberedLine(next++) + "\r\n";
      pollfd room{fifo, POLLOUT, 0};
      if (poll(&room, 1, 50) <= 0) continue;
      const ssize_t wrote = write(fifo, pending.data(), pending.size());
      if (wrote > 0) pending.erase(0, static_cast<std::size_t>(wrote));
    }
  });
  BackgroundJustbin justbin(dir, {"in.fifo", "out.bin", std::to_string(kWidth), "/E"});
  ASSERT_GT(justbin.pid(), 0);
  const bool flowing = justbin.AwaitOutput("\r\n20000: ", 60);
  if (flowing) kill(justbin.pid(), SIGINT);
  const auto run = justbin.Finish(60);
  stop = true;
  feeder.join();
  close(fifo);
  ASSERT_TRUE(flowing) << run.out.size() << " bytes of output";
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 255);
  // Every line echoed has its record in the file, and no other line has.
  const std::string records = ReadFile(dir / "out.bin");
  ASSERT_EQ(records.size() % (kWidth + 1), 0u);
  const int finished = static_cast<int>(records.size() / (kWidth + 1));
  EXPECT_GE(finished, 20000);
  EXPECT_TRUE(SameBytes(records, NumberedRecords(finished)));
  std::string want_out = ConvertingLine("in.fifo", "out.bin", kWidth);
  for (int i = 1; i <= finished; ++i) {
    want_out += std::to_string(i) + ": " + NumberedLine(i) + "\r\n";
  }
  EXPECT_TRUE(SameBytes(run.out, want_out + "^C\r\n"));
  EXPECT_EQ(run.err, "");
}

TEST(ProgramBreak, SigintWithoutEchoKeepsWholeRecordsOfTheFirstLines) {
  // Without echo the records of a file are built by the builder threads. DEST is a FIFO whose
  // reader stops for a while after the first megabyte, so that the run is in the middle of the
  // text when the break comes: once the reader goes on, the records of the lines from the first
  // up to some line arrive whole, nothing after them, and the run ends as a break.
  TempDir dir;
  constexpr int kLines = 400000;  // 6.4 MB of records
  WriteFile(dir / "in.txt", NumberedText(kLines));
  const int fifo = HoldFifoOpen(dir / "out.fifo", O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  std::atomic<std::size_t> received{0};
  std::atomic<bool> paused{false}, resumed{false}, stop{false};
  std::string got;
  std::thread reader([&] {
    while (!stop) {
      pollfd ready{fifo, POLLIN, 0};
      if ((paused && !resumed) || poll(&ready, 1, 20) <= 0) {
        usleep(1000);
        continue;
      }
      char bytes[65536];
      const ssize_t count = read(fifo, bytes, sizeof bytes);
      if (count > 0) got.append(bytes, static_cast<std::size_t>(count));
      received = got.size();
      if (got.size() > (1 << 20)) paused = true;
    }
  });
  BackgroundJustbin justbin(dir, {"in.txt", "out.fifo", std::to_string(kWidth)});
  ASSERT_GT(justbin.pid(), 0);
  for (int tries = 0; tries < 3000 && !paused; ++tries) usleep(10000);
  const bool flowing = paused;
  // The signal arrives while the records wait for the reader.
  const bool taken =
      flowing && kill(justbin.pid(), SIGINT) == 0 && AwaitSignalTaken(justbin.pid(), SIGINT);
  resumed = true;
  const auto run = justbin.Finish(60);
  // The reader takes what is left in the FIFO.
  for (int tries = 0; tries < 10000 && BytesInPipe(fifo) > 0; ++tries) usleep(1000);
  stop = true;
  reader.join();
  const std::size_t left = BytesInPipe(fifo);
  close(fifo);
  ASSERT_TRUE(flowing) << received << " bytes arrived";
  ASSERT_TRUE(taken) << "the program did not take the break while its records waited";
  ASSERT_EQ(left, 0u) << "the reader did not take what was left in the FIFO";
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.out, ConvertingLine("in.txt", "out.fifo", kWidth) + "^C\r\n");
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(got.size() % (kWidth + 1), 0u);
  const int finished = static_cast<int>(got.size() / (kWidth + 1));
  EXPECT_LT(finished, kLines);
  EXPECT_TRUE(SameBytes(got, NumberedRecords(finished)));
}

TEST(ProgramBreak, SignalsAtManyMomentsOfARunOnSeveralThreads) {
  // A long run from a file without echo, on the builder threads, ended by a signal a different
  // time after its converting line each time: a break, or SIGTERM, which ends it as the signal
  // itself once the finished records are stored. A run may also end first. Each time DEST holds the
  // records of the first lines and no others, all of them when the run ended by itself.
  constexpr int kLines = 300000;
  TempDir dir;
  WriteFile(dir / "in.txt", NumberedText(kLines));
  const std::string all_records = NumberedRecords(kLines);
  const std::string conv = ConvertingLine("in.txt", "out.bin", kWidth);
  int signalled = 0;
  for (const int signal_number : {SIGINT, SIGTERM}) {
    for (const int delay_ms : {0, 1, 2, 4, 7, 10, 15, 25, 40, 60}) {
      SCOPED_TRACE(std::string(signal_number == SIGINT ? "SIGINT" : "SIGTERM") + " after " +
                   std::to_string(delay_ms) + " ms");
      BackgroundJustbin justbin(dir, {"in.txt", "out.bin", std::to_string(kWidth)});
      ASSERT_GT(justbin.pid(), 0);
      ASSERT_TRUE(justbin.AwaitOutput(conv, 60));
      usleep(static_cast<useconds_t>(delay_ms) * 1000);
      kill(justbin.pid(), signal_number);
      const auto run = justbin.Finish(60);
      ASSERT_FALSE(run.timed_out);
      EXPECT_EQ(run.err, "");
      const std::string records = ReadFile(dir / "out.bin");
      ASSERT_EQ(records.size() % (kWidth + 1), 0u);
      EXPECT_TRUE(SameBytes(records, all_records.substr(0, records.size())));
      if (run.exit_status == 0) {
        EXPECT_EQ(run.out, conv);
        EXPECT_EQ(records.size(), all_records.size());
        continue;
      }
      ++signalled;
      if (signal_number == SIGINT) {
        EXPECT_EQ(run.exit_status, 255);
        EXPECT_EQ(run.out, conv + "^C\r\n");
      } else {
        EXPECT_EQ(run.exit_status, 128 + SIGTERM);
        EXPECT_EQ(run.out, conv);
      }
    }
  }
  EXPECT_GT(signalled, 0) << "every run ended before its signal";
  RecordProperty("signalled_runs", signalled);
}

TEST(ProgramBreak, ALineTooLongFromAPipeEndsTheRunAtOnce) {
  // The writer of the pipe sends a line too long and then nothing, holding the pipe open: the
  // run ends on that line without waiting for more input.
  TempDir dir;
  const int fifo = HoldFifoOpen(dir / "in.fifo");
  ASSERT_GE(fifo, 0);
  WriteWholeTo(fifo, "one two\r\nthree four five six\r\n");
  BackgroundJustbin justbin(dir, {"in.fifo", "out.bin", "10"});
  ASSERT_GT(justbin.pid(), 0);
  const auto run = justbin.Finish(20);
  close(fifo);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, ConvertingLine("in.fifo", "out.bin", 10) +
                         "Error in line 2 (length>10) so Exiting!\r\n");
  EXPECT_EQ(ReadFile(dir / "out.bin"), Record("one    two", 10));
}

TEST(ProgramBreak, SigintWhileOpeningAFifoNobodyWrites) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "in.fifo").c_str(), 0644), 0);
  BackgroundJustbin justbin(dir, {"in.fifo", "out.bin", "10"});
  ASSERT_GT(justbin.pid(), 0);
  // The kernel names the place where an open of a FIFO waits for the other end.
  if (!AwaitWaitChannel(justbin.pid(), "wait_for_partner")) {
    GTEST_SKIP() << "the kernel does not show where the program waits";
  }
  ASSERT_EQ(kill(justbin.pid(), SIGINT), 0);
  const auto run = justbin.Finish(60);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.out, "^C\r\n");
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(FileExists(dir / "out.bin"));
}

TEST(ProgramBreak, SigintWhileAnEchoWaitsOnAPipeNobodyReads) {
  // A long conversion from a regular file, echoed into a pipe the test does not read until
  // the break: the run waits on its echo, and the break ends it within that line.
  TempDir dir;
  constexpr int kLines = 200000;
  WriteFile(dir / "in.txt", NumberedText(kLines));
  BackgroundJustbin justbin(dir, {"in.txt", "out.bin", std::to_string(kWidth), "/E"});
  ASSERT_GT(justbin.pid(), 0);
  if (!AwaitWaitChannel(justbin.pid(), "pipe_write")) {
    GTEST_SKIP() << "the kernel does not show where the program waits";
  }
  // The pipe holds the converting line and the echo lines before the one that waits.
  const std::size_t in_pipe = justbin.OutputInPipe();
  std::string echoed = ConvertingLine("in.txt", "out.bin", kWidth);
  int lines_echoed = 0;
  while (echoed.size() < in_pipe) {
    ++lines_echoed;
    echoed += std::to_string(lines_echoed) + ": " + NumberedLine(lines_echoed) + "\r\n";
  }
  ASSERT_EQ(echoed.size(), in_pipe) << "an echo line reached the pipe in part";
  ASSERT_EQ(kill(justbin.pid(), SIGINT), 0);
  // The break reaches the waiting echo before the pipe is read.
  const bool taken = AwaitSignalTaken(justbin.pid(), SIGINT);
  const auto run = justbin.Finish(60);
  ASSERT_TRUE(taken) << "the program did not take the break while its echo waited";
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.err, "");
  // Nothing more is echoed, and the records are exactly the lines echoed.
  EXPECT_GT(lines_echoed, 0);
  EXPECT_TRUE(SameBytes(run.out, echoed + "^C\r\n"));
  EXPECT_TRUE(SameBytes(ReadFile(dir / "out.bin"), NumberedRecords(lines_echoed)));
}

TEST(ProgramBreak, SigintWhileARecordWriteWaitsOnAFifo) {
  // DEST is a FIFO whose reader starts late: the test holds it open and full, so the run's
  // store of its records waits. A break then interrupts that write, which is no failure: once
  // the reader reads, every record arrives, and the run ends as a break.
  TempDir dir;
  constexpr int kLines = 5000;  // records for less than one batch, stored by the run itself
  WriteFile(dir / "in.txt", NumberedText(kLines));
  const int fifo = HoldFifoOpen(dir / "out.fifo", O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  std::string filler;
  const std::string chunk(4096, 'f');
  while (true) {
    const ssize_t wrote = write(fifo, chunk.data(), chunk.size());
    if (wrote <= 0) break;
    filler.append(chunk, 0, static_cast<std::size_t>(wrote));
  }
  BackgroundJustbin justbin(dir, {"in.txt", "out.fifo", std::to_string(kWidth)});
  ASSERT_GT(justbin.pid(), 0);
  const bool waiting = AwaitWaitChannel(justbin.pid(), "pipe_write");
  // The signal interrupts the waiting write before the reader starts.
  const bool taken =
      waiting && kill(justbin.pid(), SIGINT) == 0 && AwaitSignalTaken(justbin.pid(), SIGINT);
  const std::string want = filler + NumberedRecords(kLines);
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (got.size() < want.size() && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fifo, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char bytes[65536];
    const ssize_t count = read(fifo, bytes, sizeof bytes);
    if (count > 0) got.append(bytes, static_cast<std::size_t>(count));
  }
  const auto run = justbin.Finish(60);
  close(fifo);
  if (!waiting) GTEST_SKIP() << "the kernel does not show where the program waits";
  ASSERT_TRUE(taken) << "the program did not take the break while its write waited";
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.out, ConvertingLine("in.txt", "out.fifo", kWidth) + "^C\r\n");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(SameBytes(got, want));
}

}  // namespace
