// Faults on the built program: standard output that cannot be written, a write to the mask
// file that fails, a directory or mask file that may not be written, standard descriptors
// closed at start. Every failure leaves an earlier mask file as it was and no temporary file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

using test_support::DirectoryEntries;
using test_support::FramePicture;
using test_support::GifPicture;
using test_support::ReadFile;
using test_support::RunMaskgen;
using test_support::RunOptions;
using test_support::RunProgram;
using test_support::TempDir;
using test_support::WriteFile;
using test_support::WriteGif;

constexpr const char* kOldMask = "// an earlier mask\r\n{}\r\n";

// The 2 x 2 picture of the corpus: a listing and a mask of a few dozen bytes each.
std::string SmallPicture() {
  return ReadFile(PROJECT_ROOT "/tests/maskgen/data/igif_2x2_87.gif");
}

// 153,600 runs: megabytes of listing and mask, written in many pieces.
GifPicture BusyPicture() {
  auto picture = FramePicture(0);
  for (std::size_t i = 1; i < picture.pixels.size(); i += 2) picture.pixels[i] = 1;
  return picture;
}

// A directory holding pic.gif (small or busy) and an earlier pic.MSK.
void Prepare(const TempDir& dir, bool busy) {
  if (busy) {
    WriteGif(dir / "pic.gif", BusyPicture());
  } else {
    WriteFile(dir / "pic.gif", SmallPicture());
  }
  WriteFile(dir / "pic.MSK", kOldMask);
}

void ExpectEarlierMaskKept(const TempDir& dir) {
  EXPECT_EQ(ReadFile(dir / "pic.MSK"), kOldMask);
  EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"pic.MSK", "pic.gif"}))
      << "a temporary file was left";
}

std::string FindInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::string candidate = dirs.substr(at, end - at) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

RunOptions QuietOptions(const std::string& working_dir) {
  RunOptions options;
  options.working_dir = working_dir;
  options.extra_env = test_support::QuietDisplayEnvironment();
  return options;
}

TEST(ProgramFaultsTest, StandardOutputOnAFullDeviceStopsWithDiskFull) {
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "busy picture" : "small picture");
    TempDir dir;
    Prepare(dir, busy);
    RunOptions options;
    options.stdout_path = "/dev/full";
    const auto run = RunMaskgen({"pic.gif"}, dir.path(), options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 101);
    ExpectEarlierMaskKept(dir);
  }
}

// strace makes the n-th write of the program fail with EIO, a failure the program can only
// call general (162).
TEST(ProgramFaultsTest, InjectedWriteErrorStopsWithGeneralFailure) {
  const std::string strace = FindInPath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed: the write error is not injected";
  {
    TempDir probe;
    const auto run =
        RunProgram({strace, "-o", "/dev/null", "/bin/true"}, QuietOptions(probe.path()));
    if (run.exit_status != 0) GTEST_SKIP() << "strace cannot trace here: " << run.err;
  }
  struct Case {
    const char* name;
    bool busy;
    int failing_write;
    const char* out;  // standard output exactly; null: ends in a stop line of code 162
  };
  const Case kCases[] = {
      // The mask text is handed over first, in one write, and that write fails.
      {"the mask file's only write", false, 1,
       "Nb of lines:2\r\n"
       " X=1 Y=0 Start=1 Len=640 (Y-1)+-306557\r\n"
       " X=2 Y=1 Start=642 Len=306558 (Y-1)+641\r\n"
       "Runtime error 162 at 0004:0090.\r\n"},
      {"a write in the middle", true, 3, nullptr},
      {"a later write in the middle", true, 20, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Prepare(dir, c.busy);
    const std::string inject = "inject=write:error=EIO:when=" + std::to_string(c.failing_write);
    const auto run = RunProgram({strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
                                 inject, test_support::MaskgenPath(), "pic.gif"},
                                QuietOptions(dir.path()));
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 162) << run.err;
    if (c.out != nullptr) {
      EXPECT_EQ(run.out, c.out);
    } else {
      const std::string stop_line = "Runtime error 162 at 0004:00";
      EXPECT_NE(run.out.rfind(stop_line), std::string::npos);
      EXPECT_EQ(run.out.substr(run.out.size() - 3), ".\r\n");
    }
    ExpectEarlierMaskKept(dir);
  }
}

// As root every file may be written, so the program then runs in a user namespace of its own
// (unshare -U), where it is nobody and the directory's modes count.
TEST(ProgramFaultsTest, MaskThatMayNotBeWrittenStopsWithAccessDenied) {
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    const std::string unshare = FindInPath("unshare");
    if (unshare.empty()) GTEST_SKIP() << "running as root without unshare: nothing is refused";
    prefix = {unshare, "-U"};
  }
  struct Case {
    const char* name;
    const char* path;  // made read-only
  };
  const Case kCases[] = {{"a read-only directory", "."}, {"a read-only mask file", "pic.MSK"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Prepare(dir, false);
    const std::string target = dir / c.path;
    ASSERT_EQ(chmod(target.c_str(), c.path == std::string(".") ? 0555 : 0444), 0);
    std::vector<std::string> probe = prefix;
    probe.insert(probe.end(), {"/bin/sh", "-c", std::string("echo >>") + c.path});
    const bool refused = RunProgram(probe, QuietOptions(dir.path())).exit_status != 0;
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {test_support::MaskgenPath(), "pic.gif"});
    const auto run =
        refused ? RunProgram(argv, QuietOptions(dir.path())) : test_support::ProgramRun{};
    chmod(target.c_str(), 0755);
    if (!refused) GTEST_SKIP() << "writing is not refused here";
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 5) << run.err;
    EXPECT_EQ(run.out, "Runtime error 005 at 0004:0010.\r\n");
    chmod((dir / "pic.MSK").c_str(), 0644);
    ExpectEarlierMaskKept(dir);
  }
}

// A descriptor closed at start is reopened on /dev/null; otherwise the mask file would get
// descriptor 1 and the listing would be written into it.
TEST(ProgramFaultsTest, ClosedStandardDescriptorsAreReopened) {
  const char* kRedirections[] = {">&-", "<&- >&- 2>&-", "2>&-"};
  for (const char* redirection : kRedirections) {
    SCOPED_TRACE(redirection);
    TempDir dir;
    Prepare(dir, false);
    const auto run = RunProgram({"/bin/sh", "-c", std::string("exec \"$0\" pic.gif ") + redirection,
                                 test_support::MaskgenPath()},
                                QuietOptions(dir.path()));
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(ReadFile(dir / "pic.MSK"),
              "// This Is the MAsk File of pic.gif\r\n// Nb of lines:2\r\n"
              "{  1, 640,\r\n  642, 306558,\r\n}\r\n");
  }
}

}  // namespace
