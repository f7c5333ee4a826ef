// Faults on the built program: standard output that cannot be written or whose reader goes
// away, a write to the mask file that fails, a directory or mask file that may not be written,
// standard descriptors closed at start. Every failure leaves an earlier mask file as it was and
// no temporary file.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

using test_support::DirectoryEntries;
using test_support::FileExists;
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
// The mask of SmallPicture.
constexpr const char* kSmallMask =
    "// This Is the MAsk File of pic.gif\r\n// Nb of lines:2\r\n"
    "{  1, 640,\r\n  642, 306558,\r\n}\r\n";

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
  // The small listing fails where it is handed over whole, the busy one at a line that fills
  // the buffer.
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "busy picture" : "small picture");
    TempDir dir;
    Prepare(dir, busy);
    RunOptions options;
    options.stdout_path = "/dev/full";
    const auto run = RunMaskgen({"pic.gif"}, dir.path(), options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 101);
    // What failed and why, then the stop line, which cannot reach the full device either.
    EXPECT_EQ(run.err, std::string("maskgen: cannot write the listing: No space left on device\n") +
                           "Runtime error 101 at " + (busy ? "0004:0060" : "0004:00A0") + ".\r\n");
    ExpectEarlierMaskKept(dir);
  }
}

// Where each write of a run of the program went, in order: "mask" for the mask file's text (a
// file in the picture's directory), "stdout" for descriptor 1, "other" for anything else (a
// sanitizer's own probes, say). Found by tracing one run, so that an injected failure hits
// exactly the write it is meant for.
std::vector<std::string> WriteTargets(const std::string& strace, const TempDir& dir) {
  const std::string trace = dir / "trace.txt";
  RunProgram({strace, "-qq", "-y", "-o", trace, "-e", "trace=write", test_support::MaskgenPath(),
              "pic.gif"},
             QuietOptions(dir.path()));
  const std::string text = ReadFile(trace);
  char real[PATH_MAX];
  const std::string directory =
      std::string(realpath(dir.path().c_str(), real) != nullptr ? real : dir.path().c_str()) + "/";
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
    if (fd != "1" && path.rfind(directory, 0) == 0) {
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
    // The line that says what failed; a failed listing also puts the stop line there.
    if (std::string(c.target) == "mask") {
      EXPECT_EQ(run.err, "maskgen: cannot write pic.MSK: Input/output error\n");
    } else {
      EXPECT_EQ(run.err.rfind("maskgen: cannot write the listing: Input/output error\n"
                              "Runtime error 162 at 0004:00",
                              0),
                0u)
          << run.err;
    }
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

// A directory that takes no new files, with a mask file that may be written, gets the mask
// written in place; a mask file that may not be written is refused. As root every file may be
// written, so the program then runs in a user namespace of its own (unshare -U), where it is
// nobody and the modes count; a sticky directory of another user needs a second user, so that
// case runs only as root, the program as nobody (setpriv).
TEST(ProgramFaultsTest, MaskInADirectoryThatTakesNoNewFiles) {
  const bool root = geteuid() == 0;
  const std::string unshare = FindInPath("unshare");
  const std::string setpriv = FindInPath("setpriv");
  if (root && unshare.empty())
    GTEST_SKIP() << "running as root without unshare: nothing is refused";
  struct Case {
    const char* name;
    mode_t directory_mode;
    mode_t mask_mode;
    bool as_other_user;  // the program runs as nobody; the files stay root's
    int status;          // 0: the new mask written in place; otherwise refused
  };
  const Case kCases[] = {
      {"a read-only directory, the mask writable", 0555, 0666, false, 0},
      {"a read-only mask file", 0755, 0444, false, 5},
      {"a read-only directory and mask file", 0555, 0444, false, 5},
      {"a sticky directory of another user, the mask writable", 01777, 0666, true, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> prefix;
    if (c.as_other_user) {
      if (!root || setpriv.empty()) {
        std::printf("skipped \"%s\": needs root and setpriv for a second user\n", c.name);
        continue;
      }
      prefix = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
    } else if (root) {
      prefix = {unshare, "-U"};
    }
    TempDir dir;
    Prepare(dir, false);
    const std::string mask = dir / "pic.MSK";
    struct stat before;
    ASSERT_EQ(stat(mask.c_str(), &before), 0);
    ASSERT_EQ(chmod(mask.c_str(), c.mask_mode), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), c.directory_mode), 0);
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {test_support::MaskgenPath(), "pic.gif"});
    const auto run = RunProgram(argv, QuietOptions(dir.path()));
    chmod(dir.path().c_str(), 0755);
    chmod(mask.c_str(), 0644);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, c.status) << run.out << run.err;
    if (c.status == 0) {
      EXPECT_EQ(ReadFile(mask), kSmallMask);
      struct stat after;
      ASSERT_EQ(stat(mask.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << "the mask was not written in place";
      EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"pic.MSK", "pic.gif"}));
    } else {
      EXPECT_EQ(run.out, "Runtime error 005 at 0004:0010.\r\n");
      EXPECT_EQ(run.err, "maskgen: cannot create pic.MSK: Permission denied\n");
      ExpectEarlierMaskKept(dir);
    }
  }
}

// SIGPIPE and SIGXFSZ are ignored. A reader of the listing that goes away ends the listing
// only: the mask file is written in full and the run ends as it would have. A file size limit
// is a write failure that reaches the failure stop, also when a single write stores only part
// of its bytes.
TEST(ProgramFaultsTest, BrokenPipeEndsTheListingAndFileSizeLimitIsAWriteFailure) {
  struct Case {
    const char* name;
    bool busy;           // the busy picture; otherwise one of 300 runs (a 4 KB mask)
    const char* script;  // runs the program ("$0") on pic.gif, its status in the file "status"
    int status;          // 0: the whole new mask is written
  };
  const Case kCases[] = {
      // The listing is megabytes long; the reader of the pipe ends at once, or after a line.
      {"a pipe whose reader ended", true, "{ \"$0\" pic.gif; echo $? >status; } | true", 0},
      {"a pipe whose reader took one line", true,
       "{ \"$0\" pic.gif; echo $? >status; } | head -n 1 >/dev/null", 0},
      // The mask is megabytes long too; the limit is a few blocks.
      {"a file size limit", true, "ulimit -f 4; \"$0\" pic.gif >/dev/null; echo $? >status", 101},
      // The 4 KB mask goes out in one write, of which the limit lets 2 KB through.
      {"a single write cut short by a file size limit", false,
       "ulimit -f 2; \"$0\" pic.gif >/dev/null; echo $? >status", 101},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteGif(dir / "pic.gif", c.busy ? BusyPicture() : test_support::DottedPicture(300));
    const auto plain = RunMaskgen({"pic.gif"}, dir.path());
    ASSERT_EQ(plain.exit_status, 0);
    const std::string whole_mask = ReadFile(dir / "pic.MSK");
    WriteFile(dir / "pic.MSK", kOldMask);
    const auto run = RunProgram({"/bin/sh", "-c", c.script, test_support::MaskgenPath()},
                                QuietOptions(dir.path()));
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(ReadFile(dir / "status"), std::to_string(c.status) + "\n");
    std::remove((dir / "status").c_str());
    if (c.status == 0) {
      EXPECT_TRUE(ReadFile(dir / "pic.MSK") == whole_mask) << "the mask is not the whole mask";
      EXPECT_EQ(run.err, "");
    } else {
      ExpectEarlierMaskKept(dir);
    }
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
    EXPECT_EQ(ReadFile(dir / "pic.MSK"), kSmallMask);
  }
}

}  // namespace

// A stop and a continue while the listing waits on a full pipe interrupt that write, which then
// goes on: the run ends as usual with its whole mask.
TEST(ProgramFaultsTest, StopAndContinueWhileTheListingWaitsOnAPipe) {
  TempDir dir;
  WriteGif(dir / "pic.gif", BusyPicture());
  const auto plain = RunMaskgen({"pic.gif"}, dir.path());
  ASSERT_EQ(plain.exit_status, 0);
  const std::string whole_mask = ReadFile(dir / "pic.MSK");
  ASSERT_EQ(unlink((dir / "pic.MSK").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Each signal comes once the program is where it is meant to find it: waiting on the full
  // pipe (its wchan), then stopped. The last pair comes at once, as from a hasty user.
  const char* kScript =
      "\"$0\" pic.gif >fifo & p=$!; exec 3<fifo; "
      "writing() { case $(cat /proc/$p/wchan 2>/dev/null) in *pipe_write) ;; *) return 1;; esac; "
      "}; "
      "stopped() { [ \"$(cut -d' ' -f3 /proc/$p/stat 2>/dev/null)\" = T ]; }; "
      "await() { n=0; until $1; do [ $n -lt 1000 ] || { echo $1 >>unseen; return; }; "
      "n=$((n+1)); sleep 0.01; done; }; "
      "await writing; kill -TSTP $p; await stopped; kill -CONT $p; await writing; "
      "kill -TSTP $p; kill -CONT $p; wc -c <&3 >count; wait $p; echo $? >status";
  const auto run =
      RunProgram({"/bin/sh", "-c", kScript, test_support::MaskgenPath()}, QuietOptions(dir.path()));
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(ReadFile(dir / "status"), "0\n") << run.err;
  EXPECT_EQ(ReadFile(dir / "count"), std::to_string(plain.out.size()) + "\n");
  if (FileExists(dir / "unseen")) {
    GTEST_SKIP() << "the kernel does not show the program's state in time: "
                 << ReadFile(dir / "unseen");
  }
  EXPECT_TRUE(ReadFile(dir / "pic.MSK") == whole_mask) << "the mask is not the whole mask";
}
