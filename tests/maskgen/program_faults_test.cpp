// Faults on the built program: standard output that cannot be written, a write to the mask
// file that fails, a directory or mask file that may not be written, standard descriptors
// closed at start. Every failure leaves an earlier mask file as it was and no temporary file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

// Where each write of a run of the program went, in order: "mask" for the temporary mask file,
// "stdout" for descriptor 1, "other" for anything else (a sanitizer's own probes, say). Found by
// tracing one run, so that an injected failure hits exactly the write it is meant for.
std::vector<std::string> WriteTargets(const std::string& strace, const TempDir& dir) {
  const std::string trace = dir / "trace.txt";
  RunProgram({strace, "-qq", "-y", "-o", trace, "-e", "trace=write", test_support::MaskgenPath(),
              "pic.gif"},
             QuietOptions(dir.path()));
  const std::string text = ReadFile(trace);
  std::remove(trace.c_str());
  std::remove((dir / "pic.MSK").c_str());
  WriteFile(dir / "pic.MSK", kOldMask);
  std::vector<std::string> targets;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("write(", 0) != 0) continue;
    const std::string fd = line.substr(6, line.find('<') - 6);
    const std::string path = line.substr(line.find('<') + 1, line.find('>') - line.find('<') - 1);
    if (path.find("/.pic.MSK.") != std::string::npos) {
      targets.push_back("mask");
    } else {
      targets.push_back(fd == "1" ? "stdout" : "other");
    }
  }
  return targets;
}

// strace makes one write of the program fail with EIO, a failure the program can only call
// general (162).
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
    const char* target;  // "mask" or "stdout"
    int nth;             // which write to that target fails, from 1
    const char* out;     // standard output exactly; null: it ends in a stop line of code 162
  };
  const Case kCases[] = {
      // The mask text is handed over in one write, before the listing's; that write fails.
      {"the small mask file's only write", false, "mask", 1,
       "Nb of lines:2\r\n"
       " X=1 Y=0 Start=1 Len=640 (Y-1)+-306557\r\n"
       " X=2 Y=1 Start=642 Len=306558 (Y-1)+641\r\n"
       "Runtime error 162 at 0004:0090.\r\n"},
      {"the busy mask file's first write", true, "mask", 1, nullptr},
      {"a later write of the busy mask file", true, "mask", 20, nullptr},
      {"a write of the busy listing", true, "stdout", 5, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Prepare(dir, c.busy);
    const std::vector<std::string> targets = WriteTargets(strace, dir);
    int failing_write = 0;
    for (int i = 0, seen = 0; i < static_cast<int>(targets.size()) && failing_write == 0; ++i) {
      if (targets[static_cast<std::size_t>(i)] == c.target && ++seen == c.nth)
        failing_write = i + 1;
    }
    ASSERT_GT(failing_write, 0) << "the traced run made too few writes to " << c.target;
    const std::string inject = "inject=write:error=EIO:when=" + std::to_string(failing_write);
    const auto run = RunProgram({strace, "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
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

// SIGPIPE and SIGXFSZ are ignored, so a reader that went away and a file size limit are write
// failures that reach the failure stop instead of killing the program.
TEST(ProgramFaultsTest, BrokenPipeAndFileSizeLimitAreWriteFailures) {
  struct Case {
    const char* name;
    const char* script;  // runs the program ("$0") on pic.gif, its status in the file "status"
    int status;
  };
  const Case kCases[] = {
      // The listing is megabytes long; the reader of the pipe ends at once.
      {"a pipe whose reader ended", "{ \"$0\" pic.gif; echo $? >status; } | true", 162},
      // The mask is megabytes long too; the limit is a few blocks.
      {"a file size limit", "ulimit -f 4; \"$0\" pic.gif >/dev/null; echo $? >status", 101},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Prepare(dir, true);
    const auto run = RunProgram({"/bin/sh", "-c", c.script, test_support::MaskgenPath()},
                                QuietOptions(dir.path()));
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(ReadFile(dir / "status"), std::to_string(c.status) + "\n");
    std::remove((dir / "status").c_str());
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
