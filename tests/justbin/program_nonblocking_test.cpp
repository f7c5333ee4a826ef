// The built justbin with standard output and standard error handed over in non-blocking mode,
// as some parents do, and read slowly or only after a while: the echo and the lines on
// standard error arrive whole, the records are all stored, the status is that of an ordinary
// run, and the pipes keep their mode. A break while an echo waits still ends the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "program_test_support.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using justbin_program::ConvertingLine;
using justbin_program::SameBytes;
using test_support::CapturePipes;
using test_support::LineCount;
using test_support::ProgramRun;
using test_support::ReadFile;
using test_support::RunOptions;
using test_support::RunProgram;
using test_support::TempDir;
using test_support::WriteFile;

constexpr int kWidth = 40;
constexpr int kLines = 30000;  // about 1 MB of echo, many pipes' worth
constexpr int kCutLine = 7;    // its TABs make it longer than the width: one line on stderr

std::string NumberedLine(int number) {
  if (number == kCutLine) return "a\t\t\t\t\tb c";
  char line[48];
  std::snprintf(line, sizeof line, "line %06d of the text", number);
  return line;
}

ProgramRun RunWithPipes(const TempDir& dir, const std::vector<std::string>& words,
                        const CapturePipes& pipes) {
  std::vector<std::string> argv = {JUSTBIN_PATH};
  argv.insert(argv.end(), words.begin(), words.end());
  RunOptions options;
  options.working_dir = dir.path();
  options.time_limit_seconds = 60;
  options.capture = pipes;
  return RunProgram(argv, options);
}

// O_NONBLOCK as the test set it: the program leaves the shared mode as it is.
void ExpectModeKept(const ProgramRun& run, const CapturePipes& pipes) {
  EXPECT_EQ((run.out_flags_after & O_NONBLOCK) != 0, pipes.nonblocking_stdout);
  EXPECT_EQ((run.err_flags_after & O_NONBLOCK) != 0, pipes.nonblocking_stderr);
}

const std::vector<std::string> kWords = {"in.txt", "out.bin", std::to_string(kWidth), "/E"};

// The text in `dir`, converted with echo through blocking pipes read at once.
ProgramRun UsualRun(const TempDir& dir) {
  std::string text;
  for (int i = 1; i <= kLines; ++i) text += NumberedLine(i) + "\r\n";
  WriteFile(dir / "in.txt", text);
  return RunWithPipes(dir, kWords, {});
}

TEST(ProgramNonBlockingOutput, EchoAndErrorLinesArriveWholeThroughSlowPipes) {
  TempDir dir;
  // The same run with blocking pipes read at once, and what it must give.
  const ProgramRun usual = UsualRun(dir);
  ASSERT_FALSE(usual.timed_out);
  ASSERT_EQ(usual.exit_status, 0);
  ASSERT_EQ(LineCount(usual.out), std::size_t{kLines} + 1);
  ASSERT_TRUE(usual.out.starts_with(ConvertingLine("in.txt", "out.bin", kWidth) + "1: line"));
  ASSERT_EQ(usual.err,
            "justbin: 1 line is longer than the width once each TAB is 8 spaces; its record "
            "holds only its start: line 7\n");
  const std::string records = ReadFile(dir / "out.bin");
  ASSERT_EQ(records.size(), std::size_t{kLines} * (kWidth + 1));

  struct Case {
    const char* name;
    CapturePipes pipes;
  };
  const Case kCases[] = {
      {"stdout non-blocking and full, read from 0.5 s on",
       {.nonblocking_stdout = true, .full_at_start = true, .reader_delay_ms = 500}},
      {"stdout non-blocking, small slow reads",
       {.nonblocking_stdout = true, .read_size = 1000, .read_pause_us = 50}},
      {"stderr non-blocking and full, read from 0.5 s on",
       {.nonblocking_stderr = true, .full_at_start = true, .reader_delay_ms = 500}},
      {"both non-blocking and full, small slow reads from 0.5 s on",
       {.nonblocking_stdout = true,
        .nonblocking_stderr = true,
        .full_at_start = true,
        .reader_delay_ms = 500,
        .read_size = 3000,
        .read_pause_us = 50}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::remove((dir / "out.bin").c_str());
    const ProgramRun run = RunWithPipes(dir, kWords, c.pipes);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(SameBytes(run.out, usual.out));
    EXPECT_EQ(run.err, usual.err);
    EXPECT_TRUE(SameBytes(ReadFile(dir / "out.bin"), records));
    ExpectModeKept(run, c.pipes);
  }
}

TEST(ProgramNonBlockingOutput, ABreakWhileAnOutputWaitsEndsTheRun) {
  // Nobody reads for 0.5 s, then SIGINT comes and the reader starts. An echo line that waits
  // is given up and gets no record; the break line itself waits for the reader.
  TempDir dir;
  const ProgramRun usual = UsualRun(dir);
  ASSERT_EQ(usual.exit_status, 0);
  const std::string records = ReadFile(dir / "out.bin");
  struct Case {
    const char* name;
    CapturePipes pipes;
    bool converting_line_shown;  // else it waits on the full pipe when the break comes
  };
  const Case kCases[] = {
      {"an echo line waits",
       {.nonblocking_stdout = true, .reader_delay_ms = 500, .signal_after_delay = SIGINT},
       true},
      {"the converting line waits",
       {.nonblocking_stdout = true,
        .nonblocking_stderr = true,
        .full_at_start = true,
        .reader_delay_ms = 500,
        .signal_after_delay = SIGINT},
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::remove((dir / "out.bin").c_str());
    const ProgramRun run = RunWithPipes(dir, kWords, c.pipes);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 255);
    ExpectModeKept(run, c.pipes);
    ASSERT_TRUE(run.out.ends_with("^C\r\n")) << run.out.substr(run.out.size() - 64);
    // The echo shown is whole lines from the first, and the records are exactly those lines.
    const std::string shown = run.out.substr(0, run.out.size() - 4);
    ASSERT_TRUE(usual.out.starts_with(shown));
    ASSERT_TRUE(shown.empty() || shown.ends_with("\r\n")) << "a line was shown in part";
    const std::size_t lines = LineCount(shown);
    const std::size_t echoed = lines > 0 ? lines - 1 : 0;
    if (c.converting_line_shown) {
      EXPECT_GT(echoed, 0u);
      EXPECT_LT(echoed, std::size_t{kLines});
    } else {
      EXPECT_EQ(shown, "");
    }
    EXPECT_TRUE(SameBytes(ReadFile(dir / "out.bin"), records.substr(0, echoed * (kWidth + 1))));
    EXPECT_EQ(run.err, echoed >= kCutLine ? usual.err : "");
  }
}

// A whole write that finds the pipe full sleeps in poll until the reader takes bytes, rather
// than trying again at once: --help into a full non-blocking pipe that is read only after a
// second arrives whole, and the program spends far less than that second of processor time.
TEST(ProgramNonBlockingOutput, AFullPipeIsWaitedForAsleep) {
  TempDir dir;
  const ProgramRun usual = RunWithPipes(dir, {"--help"}, {});
  ASSERT_EQ(usual.exit_status, 0);
  ASSERT_GT(usual.out.size(), 1000u);
  const CapturePipes pipes{
      .nonblocking_stdout = true, .full_at_start = true, .reader_delay_ms = 1000};
  const ProgramRun run = RunWithPipes(dir, {"--help"}, pipes);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, usual.out);
  EXPECT_EQ(run.err, "");
  EXPECT_LT(run.cpu_seconds(), 0.25) << "the wait for room spun instead of sleeping";
  ExpectModeKept(run, pipes);
}

}  // namespace
