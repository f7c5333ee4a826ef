// Faults shown on the built justbin: a record file that cannot be created or written (full
// device, I/O errors injected by strace, a file-size limit), a source read that fails, Dest
// naming the source itself, and standard descriptors closed at start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "program_test_support.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

constexpr int kWidth = justbin_program::kNumberedWidth;
using justbin_program::AsanOptionsWithoutLeakCheck;
using justbin_program::ConvertingLine;
using justbin_program::FindProgram;
using justbin_program::NumberedRecords;
using justbin_program::NumberedText;
using justbin_program::Record;
using justbin_program::RunJustbin;
using justbin_program::SameBytes;
using justbin_program::UsableStrace;
using test_support::FileExists;
using test_support::ProgramRun;
using test_support::ReadFile;
using test_support::RunOptions;
using test_support::RunProgram;
using test_support::TempDir;
using test_support::WriteFile;

TEST(ProgramFaults, DestThatCannotBeCreatedOrWritten) {
  struct Case {
    const char* name;
    std::string dest;
    std::string want_err;
  };
  const Case kCases[] = {
      {"a full device", "/dev/full",
       "justbin: cannot write \"/dev/full\": No space left on device\n"},
      {"a directory that does not exist", "nodir/out.bin",
       "justbin: cannot create \"nodir/out.bin\": No such file or directory\n"},
      {"a directory", "adir", "justbin: cannot create \"adir\": Is a directory\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = NumberedText(3);
    WriteFile(dir / "in.txt", source);
    ASSERT_EQ(mkdir((dir / "adir").c_str(), 0755), 0);
    const auto run = RunJustbin(dir, {"in.txt", c.dest, std::to_string(kWidth)});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, ConvertingLine("in.txt", c.dest, kWidth));
    EXPECT_EQ(run.err, c.want_err);
    EXPECT_FALSE(FileExists(dir / "nodir"));
    EXPECT_EQ(ReadFile(dir / "in.txt"), source);
  }
}

TEST(ProgramFaults, DestThatIsTheSourceIsRefusedUntouched) {
  struct Case {
    const char* name;
    std::string dest;
    void (*make)(const TempDir& dir);
  };
  const Case kCases[] = {
      {"a symbolic link to it", "link.txt",
       [](const TempDir& dir) { ASSERT_EQ(symlink("in.txt", (dir / "link.txt").c_str()), 0); }},
      {"a hard link to it", "hard.txt",
       [](const TempDir& dir) {
         ASSERT_EQ(link((dir / "in.txt").c_str(), (dir / "hard.txt").c_str()), 0);
       }},
      {"another spelling", "./sub/../in.txt",
       [](const TempDir& dir) { ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = NumberedText(3);
    WriteFile(dir / "in.txt", source);
    c.make(dir);
    const auto run = RunJustbin(dir, {"in.txt", c.dest, std::to_string(kWidth)});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, ConvertingLine("in.txt", c.dest, kWidth));
    EXPECT_EQ(run.err,
              "justbin: \"" + c.dest + "\" is the same file as \"in.txt\"; it is left as it is\n");
    EXPECT_EQ(ReadFile(dir / "in.txt"), source);
  }
}

// Runs justbin under strace with `inject` (strace's own words after "inject=", such as
// "write:error=EIO:when=2") on the calls `call` made on the file `target`. Only calls on that
// file are counted, so the loader's reads and the console's writes do not shift the count. The
// log is returned in `log`.
ProgramRun RunWithInjection(const TempDir& dir, const std::string& strace, const std::string& call,
                            const std::string& inject, const std::string& target, std::string& log,
                            bool echo = false) {
  const std::string log_path = dir / "strace.log";
  std::vector<std::string> argv = {
      strace, "-f", "-qq", "-o", log_path, "-E", AsanOptionsWithoutLeakCheck()};
  argv.insert(argv.end(), {"-P", dir / target, "-e", "trace=" + call, "-e", "inject=" + inject});
  argv.insert(argv.end(), {JUSTBIN_PATH, "in.txt", "out.bin", std::to_string(kWidth)});
  if (echo) argv.push_back("/E");
  RunOptions options;
  options.working_dir = dir.path();
  options.time_limit_seconds = 120;
  const auto run = RunProgram(argv, options);
  log = ReadFile(log_path);
  return run;
}

// The same, making call number `when` of `call` fail with EIO.
ProgramRun RunWithInjectedError(const TempDir& dir, const std::string& strace,
                                const std::string& call, int when, const std::string& target,
                                std::string& log) {
  return RunWithInjection(dir, strace, call, call + ":error=EIO:when=" + std::to_string(when),
                          target, log);
}

// The values returned by the calls in a strace log that were not made to fail, in order.
std::vector<long> ReturnedCounts(const std::string& log) {
  std::vector<long> counts;
  std::stringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    const auto equals = line.rfind(") = ");
    if (equals == std::string::npos || line.find("INJECTED") != std::string::npos) continue;
    counts.push_back(std::stol(line.substr(equals + 4)));
  }
  return counts;
}

TEST(ProgramFaults, InjectedIoErrorOnARecordWrite) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  // More records than one batch, so the second write of the file has records behind it.
  constexpr int kLines = 100000;
  const std::string source = NumberedText(kLines);
  const std::string all_records = NumberedRecords(kLines);
  for (int when : {1, 2}) {
    SCOPED_TRACE("failing write " + std::to_string(when));
    TempDir dir;
    WriteFile(dir / "in.txt", source);
    std::string log;
    const auto run = RunWithInjectedError(dir, strace, "write", when, "out.bin", log);
    ASSERT_FALSE(run.timed_out);
    ASSERT_NE(log.find("EIO (Input/output error) (INJECTED)"), std::string::npos) << log;
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, ConvertingLine("in.txt", "out.bin", kWidth));
    EXPECT_EQ(run.err, "justbin: cannot write \"out.bin\": Input/output error\n");
    // What the writes before the failing one stored stays, and it is whole records.
    long stored = 0;
    for (long count : ReturnedCounts(log)) stored += count;
    EXPECT_EQ(stored == 0, when == 1);
    EXPECT_EQ(stored % (kWidth + 1), 0);
    EXPECT_LT(stored, static_cast<long>(all_records.size()));
    EXPECT_TRUE(SameBytes(ReadFile(dir / "out.bin"),
                          all_records.substr(0, static_cast<std::size_t>(stored))));
  }
}

TEST(ProgramFaults, InjectedIoErrorOnASourceRead) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  constexpr int kLines = 50000;  // more than one read's worth
  const std::string source = NumberedText(kLines);
  for (int when : {1, 2}) {
    SCOPED_TRACE("failing read " + std::to_string(when));
    TempDir dir;
    WriteFile(dir / "in.txt", source);
    std::string log;
    const auto run = RunWithInjectedError(dir, strace, "read", when, "in.txt", log);
    ASSERT_FALSE(run.timed_out);
    ASSERT_NE(log.find("EIO (Input/output error) (INJECTED)"), std::string::npos) << log;
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, ConvertingLine("in.txt", "out.bin", kWidth));
    EXPECT_EQ(run.err, "justbin: cannot read \"in.txt\": Input/output error\n");
    // Every line whose end came in before the failure has its record; no record of a line
    // cut short by the failure, and nothing after it.
    long got = 0;
    for (long count : ReturnedCounts(log)) got += count;
    ASSERT_LT(got, static_cast<long>(source.size()));
    const std::string before = source.substr(0, static_cast<std::size_t>(got));
    const int whole_lines = static_cast<int>(std::count(before.begin(), before.end(), '\r'));
    EXPECT_EQ(whole_lines == 0, when == 1);
    EXPECT_TRUE(SameBytes(ReadFile(dir / "out.bin"), NumberedRecords(whole_lines)));
    EXPECT_TRUE(SameBytes(ReadFile(dir / "in.txt"), source));
  }
}

TEST(ProgramFaults, InjectedCloseAndWriteResultsOfDest) {
  // An interrupted close has closed the file all the same, and is no failure; a failed close
  // is one. A write that stores nothing and gives no error would never end if taken again, and
  // is the failure EIO: never a success with records missing from DEST.
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  // Records for two batches without echo; with it, every echo line is a write that strace
  // stops at, so fewer lines, all stored at the end.
  constexpr int kLines = 100000, kEchoedLines = 2000;
  const std::string eio = "justbin: cannot write \"out.bin\": Input/output error\n";
  struct Case {
    const char* name;
    std::string call, inject;
    bool echo;
    int status;
    std::string want_err;
    bool all_stored;  // else DEST holds what the writes before the injected one stored
  };
  const Case kCases[] = {
      {"close interrupted", "close", "close:error=EINTR:when=1", false, 0, "", true},
      {"close interrupted, with /E", "close", "close:error=EINTR:when=1", true, 0, "", true},
      {"close fails", "close", "close:error=EIO:when=1", false, 1, eio, true},
      {"the first write stores nothing", "write", "write:retval=0:when=1", false, 1, eio, false},
      {"the first write stores nothing, with /E", "write", "write:retval=0:when=1", true, 1, eio,
       false},
      {"the second write stores nothing", "write", "write:retval=0:when=2", false, 1, eio, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const int lines = c.echo ? kEchoedLines : kLines;
    const std::string all_records = NumberedRecords(lines);
    TempDir dir;
    WriteFile(dir / "in.txt", NumberedText(lines));
    std::string log;
    const auto run = RunWithInjection(dir, strace, c.call, c.inject, "out.bin", log, c.echo);
    ASSERT_FALSE(run.timed_out);
    ASSERT_NE(log.find("(INJECTED)"), std::string::npos) << log;
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_TRUE(run.out.starts_with(ConvertingLine("in.txt", "out.bin", kWidth)));
    EXPECT_EQ(run.err, c.want_err);
    std::size_t stored = all_records.size();
    if (!c.all_stored) {
      stored = 0;
      for (long count : ReturnedCounts(log)) stored += static_cast<std::size_t>(count);
      EXPECT_EQ(stored == 0, c.inject.ends_with("when=1"));
      EXPECT_LT(stored, all_records.size());
    }
    EXPECT_TRUE(SameBytes(ReadFile(dir / "out.bin"), all_records.substr(0, stored)));
  }
}

TEST(ProgramFaults, EchoThatStandardOutputCannotTakeIsToldOnceAfterTheRecords) {
  // The records are stored whole whatever becomes of the echo; an echo lost to a full device
  // is told once and fails the run, one lost because its reader went away is not, as for any
  // filter. Without /E nothing on standard output is asked for but the console's lines.
  struct Case {
    const char* name;
    std::string redirect;  // the shell's redirection of justbin's standard output
    std::string source;
    bool echo;
    int status;
    std::string want_err;
    int records;
  };
  const std::string full = "justbin: cannot write to standard output: No space left on device\n";
  const std::string gone_reader = "3<>fifo 4>fifo 3<&- >&4 4>&-";
  const std::string sixteen = NumberedText(16);
  const std::string too_long = NumberedText(5) + std::string(kWidth + 1, 'x') + "\r\n";
  const Case kCases[] = {
      {"/E into a full device", ">/dev/full", sixteen, true, 1, full, 16},
      {"/E into a full device, a line too long", ">/dev/full", too_long, true, 1,
       "justbin: line 6 has " + std::to_string(kWidth + 1) +
           " characters without its trailing spaces; the width is " + std::to_string(kWidth) +
           "\n" + full,
       5},
      {"no /E into a full device", ">/dev/full", sixteen, false, 0, "", 16},
      {"/E into a pipe whose reader went away", gone_reader, sixteen, true, 0, "", 16},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "in.txt", c.source);
    RunOptions options;
    options.working_dir = dir.path();
    options.time_limit_seconds = 60;
    std::string script = "mkfifo fifo && \"$0\" in.txt out.bin " + std::to_string(kWidth);
    if (c.echo) script += " /E";
    script += " " + c.redirect + "; echo \"status $?\" >&2";
    const auto run = RunProgram({"/bin/sh", "-c", script, JUSTBIN_PATH}, options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.err, c.want_err + "status " + std::to_string(c.status) + "\n");
    EXPECT_TRUE(SameBytes(ReadFile(dir / "out.bin"), NumberedRecords(c.records)));
  }
}

TEST(ProgramFaults, FileSizeLimitIsAWriteFailure) {
  // A limit that falls inside a record: the program must neither die of SIGXFSZ nor leave
  // part of a record behind.
  const std::string prlimit = FindProgram("prlimit");
  constexpr int kLimit = 100007;  // 6250 records and 7 bytes of the next
  if (prlimit.empty()) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  TempDir dir;
  WriteFile(dir / "in.txt", NumberedText(20000));
  RunOptions options;
  options.working_dir = dir.path();
  options.time_limit_seconds = 60;
  const auto run = RunProgram({prlimit, "--fsize=" + std::to_string(kLimit), JUSTBIN_PATH, "in.txt",
                               "out.bin", std::to_string(kWidth)},
                              options);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, ConvertingLine("in.txt", "out.bin", kWidth));
  EXPECT_EQ(run.err, "justbin: cannot write \"out.bin\": File too large\n");
  EXPECT_TRUE(SameBytes(ReadFile(dir / "out.bin"), NumberedRecords(kLimit / (kWidth + 1))));
}

TEST(ProgramFaults, ClosedStandardDescriptorsDoNotReceiveRecordsOrText) {
  // With 0 to 2 closed, the source and the record file would take their numbers, and console
  // text (echo lines, the message) would land among the records.
  for (const char* closing : {"<&- >&- 2>&-", "<&- >&-"}) {
    SCOPED_TRACE(closing);
    TempDir dir;
    WriteFile(dir / "in.txt", "one two\r\nthree four five six\r\n");
    RunOptions options;
    options.working_dir = dir.path();
    options.time_limit_seconds = 60;
    const auto run = RunProgram({"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + closing,
                                 JUSTBIN_PATH, "in.txt", "out.bin", "10", "/E"},
                                options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 1) << "line 2 is too long";
    EXPECT_EQ(ReadFile(dir / "out.bin"), Record("one    two", 10));
    EXPECT_EQ(ReadFile(dir / "in.txt"), "one two\r\nthree four five six\r\n");
  }
}

}  // namespace
