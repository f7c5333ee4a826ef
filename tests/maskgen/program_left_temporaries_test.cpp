// Where the file system has no unnamed files (FAT through FUSE, or one made to refuse them
// with strace), the new mask is written under a short name from the start, and a run killed
// meanwhile leaves that file behind. A later run in the directory removes those of the
// temporary files' pattern (.msk and eight small letters or digits) that no live run holds
// (each locks its own) and that have not been written for a minute; nothing else.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_folding_mount.h"
#include "support/program_run.h"
#include "support/system_call_trace.h"
#include "support/temp_dir.h"

namespace {

using test_support::DirectoryEntries;
using test_support::ProgramRun;
using test_support::ReadFile;
using test_support::RunOptions;
using test_support::TempDir;
using test_support::WriteFile;

constexpr const char* kLeft = "what a killed run left\r\n";

std::string Picture() {
  return ReadFile(PROJECT_ROOT "/tests/maskgen/data/igif_2x2_87.gif");
}

constexpr const char* kMask =
    "// This Is the MAsk File of pic.gif\r\n// Nb of lines:2\r\n"
    "{  1, 640,\r\n  642, 306558,\r\n}\r\n";

// Sets a file's times `seconds` into the past.
void Age(const std::string& path, int seconds) {
  const timespec then{std::time(nullptr) - seconds, 0};
  const timespec times[2] = {then, then};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::vector<std::string> TemporariesIn(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& name : DirectoryEntries(dir)) {
    if (name.size() == 12 && name.starts_with(".msk")) found.push_back(name);
  }
  return found;
}

// Runs of length 1 at every second pixel from the first: a listing of `runs` lines.
test_support::GifPicture RunsOfOne(std::size_t runs) {
  auto picture = test_support::FramePicture(1);
  for (std::size_t i = 0; i < 2 * runs; i += 2) picture.pixels[i] = 0;
  return picture;
}

// A run of maskgen on the picture `picture` in `dir`, on a file system without unnamed files.
using MaskRun = std::function<ProgramRun(const std::string& dir, const std::string& picture,
                                         const RunOptions& options)>;

// On FAT through FUSE, as it is.
ProgramRun RunOnFat(const std::string& dir, const std::string& picture, const RunOptions& options) {
  return test_support::RunMaskgen({picture}, dir, options);
}

// Elsewhere, with the open of the unnamed file refused as a file system without them does; an
// empty function where strace cannot be used.
MaskRun RunRefusingUnnamedFiles(std::string& why_not) {
  const std::string strace = test_support::UsableStrace(why_not);
  if (strace.empty()) return {};
  TempDir plain;
  WriteFile(plain / "pic.gif", Picture());
  RunOptions options;
  options.extra_env = test_support::QuietDisplayEnvironment();
  options.working_dir = plain.path();
  const auto calls = test_support::TraceMaskgen(strace, "openat", {}, {"pic.gif"}, options);
  const int nth = test_support::NthCallOfName(calls, "openat", "O_TMPFILE");
  if (nth == 0) {
    why_not = "the traced run opened no unnamed file";
    return {};
  }
  return
      [strace, nth](const std::string& dir, const std::string& picture, const RunOptions& options) {
        RunOptions in_dir = options;
        in_dir.working_dir = dir;
        in_dir.extra_env = test_support::QuietDisplayEnvironment();
        int injected = 0;
        const ProgramRun run = test_support::RunMaskgenInjected(
            strace, {"openat:error=EOPNOTSUPP:when=" + std::to_string(nth)}, {picture}, in_dir,
            injected);
        EXPECT_EQ(injected, 1);
        return run;
      };
}

// Files of the pattern and others like it: only an old one that nothing holds is removed.
void CheckWhatIsRemoved(const std::string& dir, const MaskRun& run_mask) {
  struct Leftover {
    const char* name;
    int age;  // seconds since it was last written
    bool locked;
    bool directory;
    bool removed;
  };
  const Leftover kLeftovers[] = {
      {".mskab12cd34", 120, false, false, true},    // a killed run's
      {".msk0000zzzz", 61, false, false, true},     // the same, just over the minute
      {".mskab12cd35", 30, false, false, false},    // written within the minute
      {".mskab12cd36", 120, true, false, false},    // held by a live run
      {".mskQW12ER37", 120, false, false, false},   // capitals are not of the pattern
      {".mskab12cd3", 120, false, false, false},    // seven letters
      {".mskab12cd389", 120, false, false, false},  // nine letters
      {"xmskab12cd39", 120, false, false, false},   // another prefix
      {".mskab12cd40", 120, false, true, false},    // a directory
  };
  WriteFile(dir + "/pic.gif", Picture());
  std::vector<int> locks;
  std::vector<std::string> want = {"pic.MSK", "pic.gif"};
  for (const auto& leftover : kLeftovers) {
    const std::string path = dir + "/" + leftover.name;
    if (leftover.directory) {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    } else {
      WriteFile(path, kLeft);
    }
    Age(path, leftover.age);
    if (leftover.locked) {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(flock(fd, LOCK_EX), 0);
      locks.push_back(fd);
    }
    if (!leftover.removed) want.push_back(leftover.name);
  }
  std::sort(want.begin(), want.end());
  const ProgramRun run = run_mask(dir, "pic.gif", {});
  for (const int fd : locks) close(fd);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(DirectoryEntries(dir), want);
  EXPECT_EQ(ReadFile(dir + "/pic.MSK"), kMask);
  for (const auto& leftover : kLeftovers) {
    if (!leftover.removed && !leftover.directory) {
      EXPECT_EQ(ReadFile(dir + "/" + leftover.name), kLeft) << leftover.name;
    }
  }
}

// A live run's temporary file is locked: even when it has not been written for minutes (a run
// waiting on its listing's reader), a second run in the directory leaves it, and the first
// run's mask takes its name. Its listing of some 96 KiB fills the pipe with its first block,
// so the run waits at its last, with the whole mask written: the run marks the file as new
// before the close gives up the lock, so up to the rename it is no older than the close.
void CheckLiveRunKept(const std::string& dir, const MaskRun& run_mask) {
  test_support::WriteGif(dir + "/pic.gif", RunsOfOne(2600));
  WriteFile(dir + "/other.gif", Picture());
  RunOptions slow_reader;
  slow_reader.capture.reader_delay_ms = 6000;
  ProgramRun first;
  std::thread waiting([&] { first = run_mask(dir, "pic.gif", slow_reader); });
  std::vector<std::string> open_now;
  for (int i = 0; i < 300 && open_now.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    open_now = TemporariesIn(dir);
  }
  // The mask goes out in one write, before the listing's last block.
  std::optional<off_t> written_when_waiting;
  for (int i = 0; i < 300 && !open_now.empty() && !written_when_waiting; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    struct stat waiting_file {};
    if (stat((dir + "/" + open_now[0]).c_str(), &waiting_file) == 0 && waiting_file.st_size > 0) {
      written_when_waiting = waiting_file.st_size;
    }
  }
  if (written_when_waiting) {
    Age(dir + "/" + open_now[0], 600);
    const ProgramRun second = run_mask(dir, "other.gif", {});
    EXPECT_EQ(second.exit_status, 0) << second.err;
    EXPECT_EQ(TemporariesIn(dir), open_now) << "the live run's temporary file was removed";
  }
  waiting.join();
  ASSERT_TRUE(written_when_waiting) << "the first run wrote no temporary file";
  EXPECT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(DirectoryEntries(dir),
            (std::vector<std::string>{"other.MSK", "other.gif", "pic.MSK", "pic.gif"}));
  struct stat mask {};
  ASSERT_EQ(stat((dir + "/pic.MSK").c_str(), &mask), 0);
  ASSERT_EQ(mask.st_size, written_when_waiting) << "the run did not wait with its mask written";
  ASSERT_GT(first.out.size(), 65536u);
  EXPECT_GE(mask.st_mtime, std::time(nullptr) - 60) << "the mask kept the age it was given";
}

TEST(ProgramLeftTemporariesTest, AKilledRunOnFatLeavesOneThatALaterRunRemovesAfterAMinute) {
  if (!test_support::CaseFoldingMountsPossible()) return;
  TempDir work;
  const test_support::CaseFoldingMount fat(test_support::FoldingFileSystem::Fat, work.path());
  if (!fat.mounted()) return test_support::MarkMountFailed(fat.failure());
  const std::string dir = fat.path() + "/killed";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  test_support::WriteGif(dir + "/pic.gif", RunsOfOne(10000));
  const std::string picture = ReadFile(dir + "/pic.gif");

  RunOptions killed;
  killed.capture.reader_delay_ms = 3000;
  killed.capture.signal_after_delay = SIGKILL;
  const ProgramRun first = RunOnFat(dir, "pic.gif", killed);
  ASSERT_FALSE(first.timed_out);
  ASSERT_EQ(first.exit_status, 128 + SIGKILL) << "the run was not waiting on its listing";
  const std::vector<std::string> left = TemporariesIn(dir);
  ASSERT_EQ(left.size(), 1u) << "the killed run left no temporary file";
  EXPECT_EQ(DirectoryEntries(dir), (std::vector<std::string>{left[0], "pic.gif"}));

  // Within the minute it may still be a live run's.
  const ProgramRun young = RunOnFat(dir, "pic.gif", {});
  EXPECT_EQ(young.exit_status, 0) << young.err;
  EXPECT_EQ(DirectoryEntries(dir), (std::vector<std::string>{left[0], "pic.MSK", "pic.gif"}));

  Age(dir + "/" + left[0], 90);
  const ProgramRun later = RunOnFat(dir, "pic.gif", {});
  EXPECT_EQ(later.exit_status, 0) << later.err;
  EXPECT_EQ(DirectoryEntries(dir), (std::vector<std::string>{"pic.MSK", "pic.gif"}));
  EXPECT_EQ(ReadFile(dir + "/pic.gif"), picture);
}

TEST(ProgramLeftTemporariesTest, OnFatOnlyOldUnheldFilesOfThePatternAreRemoved) {
  if (!test_support::CaseFoldingMountsPossible()) return;
  TempDir work;
  const test_support::CaseFoldingMount fat(test_support::FoldingFileSystem::Fat, work.path());
  if (!fat.mounted()) return test_support::MarkMountFailed(fat.failure());
  const std::string table = fat.path() + "/table";
  const std::string live = fat.path() + "/live";
  ASSERT_EQ(mkdir(table.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(live.c_str(), 0755), 0);
  {
    SCOPED_TRACE("leftovers");
    CheckWhatIsRemoved(table, &RunOnFat);
  }
  {
    SCOPED_TRACE("a live run");
    CheckLiveRunKept(live, &RunOnFat);
  }
}

// The same where the file system is made to refuse unnamed files, and nothing where it has
// them: a run there has no named temporary for a kill to leave, so it looks for none.
TEST(ProgramLeftTemporariesTest, WithoutUnnamedFilesOnlyOldUnheldFilesOfThePatternAreRemoved) {
  std::string why_not;
  const MaskRun refusing = RunRefusingUnnamedFiles(why_not);
  if (!refusing) GTEST_SKIP() << why_not;
  {
    SCOPED_TRACE("leftovers");
    TempDir dir;
    CheckWhatIsRemoved(dir.path(), refusing);
  }
  {
    SCOPED_TRACE("a live run");
    TempDir dir;
    CheckLiveRunKept(dir.path(), refusing);
  }
  {
    SCOPED_TRACE("with unnamed files");
    TempDir dir;
    WriteFile(dir / ".mskab12cd34", kLeft);
    Age(dir / ".mskab12cd34", 120);
    WriteFile(dir / "pic.gif", Picture());
    const ProgramRun run = test_support::RunMaskgen({"pic.gif"}, dir.path());
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(DirectoryEntries(dir.path()),
              (std::vector<std::string>{".mskab12cd34", "pic.MSK", "pic.gif"}));
  }
}

}  // namespace
