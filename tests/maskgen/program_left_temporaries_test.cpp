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

#include <chrono>
#include <ctime>
#include <functional>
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

bool IsTemporaryName(const std::string& name) {
  return name.size() == 12 && name.starts_with(".msk");
}

// A run of maskgen on pic.gif in a directory, on a file system without unnamed files.
using MaskRun = std::function<ProgramRun(const std::string& dir)>;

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
  const ProgramRun run = run_mask(dir);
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

// Many short runs: a listing far larger than a pipe holds, so that a run whose reader has not
// started waits there with its temporary file open.
test_support::GifPicture ManyRuns() {
  auto picture = test_support::FramePicture(1);
  for (std::size_t i = 0; i < 20000; i += 2) picture.pixels[i] = 0;
  return picture;
}

std::vector<std::string> TemporariesIn(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& name : DirectoryEntries(dir)) {
    if (IsTemporaryName(name)) found.push_back(name);
  }
  return found;
}

TEST(ProgramLeftTemporariesTest, AKilledRunOnFatLeavesOneThatALaterRunRemovesAfterAMinute) {
  if (!test_support::CaseFoldingMountsPossible()) return;
  TempDir work;
  const test_support::CaseFoldingMount fat(test_support::FoldingFileSystem::Fat, work.path());
  if (!fat.mounted()) return test_support::MarkMountFailed(fat.failure());
  const std::string dir = fat.path() + "/killed";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  test_support::WriteGif(dir + "/pic.gif", ManyRuns());
  const std::string picture = ReadFile(dir + "/pic.gif");

  RunOptions killed;
  killed.capture.reader_delay_ms = 1000;
  killed.capture.signal_after_delay = SIGKILL;
  const ProgramRun first = test_support::RunMaskgen({"pic.gif"}, dir, killed);
  ASSERT_FALSE(first.timed_out);
  ASSERT_EQ(first.exit_status, 128 + SIGKILL) << "the run was not waiting on its listing";
  const std::vector<std::string> left = TemporariesIn(dir);
  ASSERT_EQ(left.size(), 1u) << "the killed run left no temporary file";
  EXPECT_EQ(DirectoryEntries(dir), (std::vector<std::string>{left[0], "pic.gif"}));

  // Within the minute it may still be a live run's.
  const ProgramRun young = test_support::RunMaskgen({"pic.gif"}, dir);
  EXPECT_EQ(young.exit_status, 0) << young.err;
  EXPECT_EQ(DirectoryEntries(dir), (std::vector<std::string>{left[0], "pic.MSK", "pic.gif"}));

  Age(dir + "/" + left[0], 90);
  const ProgramRun later = test_support::RunMaskgen({"pic.gif"}, dir);
  EXPECT_EQ(later.exit_status, 0) << later.err;
  EXPECT_EQ(DirectoryEntries(dir), (std::vector<std::string>{"pic.MSK", "pic.gif"}));
  EXPECT_EQ(ReadFile(dir + "/pic.gif"), picture);

  const std::string table = fat.path() + "/table";
  ASSERT_EQ(mkdir(table.c_str(), 0755), 0);
  CheckWhatIsRemoved(
      table, [](const std::string& in) { return test_support::RunMaskgen({"pic.gif"}, in); });
}

// A live run's temporary file is locked: even when it has not been written for minutes (a run
// waiting on its listing's reader), a second run in the directory leaves it, and the first
// run's mask takes its name.
TEST(ProgramLeftTemporariesTest, ALiveRunsTemporaryIsNeverTakenForLeftBehind) {
  if (!test_support::CaseFoldingMountsPossible()) return;
  TempDir work;
  const test_support::CaseFoldingMount fat(test_support::FoldingFileSystem::Fat, work.path());
  if (!fat.mounted()) return test_support::MarkMountFailed(fat.failure());
  const std::string dir = fat.path() + "/live";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  test_support::WriteGif(dir + "/pic.gif", ManyRuns());
  RunOptions slow_reader;
  slow_reader.capture.reader_delay_ms = 3000;
  ProgramRun first;
  std::thread waiting([&] { first = test_support::RunMaskgen({"pic.gif"}, dir, slow_reader); });
  std::vector<std::string> open_now;
  for (int i = 0; i < 300 && open_now.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    open_now = TemporariesIn(dir);
  }
  if (!open_now.empty()) {
    Age(dir + "/" + open_now[0], 600);
    WriteFile(dir + "/other.gif", Picture());
    const ProgramRun second = test_support::RunMaskgen({"other.gif"}, dir);
    EXPECT_EQ(second.exit_status, 0) << second.err;
    EXPECT_EQ(TemporariesIn(dir), open_now) << "the live run's temporary file was removed";
  }
  waiting.join();
  ASSERT_FALSE(open_now.empty()) << "the first run made no temporary file";
  EXPECT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(DirectoryEntries(dir),
            (std::vector<std::string>{"other.MSK", "other.gif", "pic.MSK", "pic.gif"}));
}

// The same where the file system is made to refuse unnamed files, and only there: with unnamed
// files a run has no named temporary for a kill to leave, so it looks for none.
TEST(ProgramLeftTemporariesTest, OnlyOldUnheldFilesOfThePatternAreRemoved) {
  std::string why_not;
  const std::string strace = test_support::UsableStrace(why_not);
  if (strace.empty()) GTEST_SKIP() << why_not;
  TempDir plain;
  WriteFile(plain / "pic.gif", Picture());
  RunOptions options;
  options.extra_env = test_support::QuietDisplayEnvironment();
  options.working_dir = plain.path();
  const auto calls = test_support::TraceMaskgen(strace, "openat", {}, {"pic.gif"}, options);
  const int nth = test_support::NthCallOfName(calls, "openat", "O_TMPFILE");
  ASSERT_GT(nth, 0) << "the traced run opened no unnamed file";

  TempDir dir;
  CheckWhatIsRemoved(dir.path(), [&](const std::string& in) {
    RunOptions in_dir = options;
    in_dir.working_dir = in;
    int injected = 0;
    const ProgramRun run = test_support::RunMaskgenInjected(
        strace, {"openat:error=EOPNOTSUPP:when=" + std::to_string(nth)}, {"pic.gif"}, in_dir,
        injected);
    EXPECT_EQ(injected, 1);
    return run;
  });

  // With unnamed files nothing is looked for.
  TempDir with_unnamed;
  WriteFile(with_unnamed / ".mskab12cd34", kLeft);
  Age(with_unnamed / ".mskab12cd34", 120);
  WriteFile(with_unnamed / "pic.gif", Picture());
  const ProgramRun run = test_support::RunMaskgen({"pic.gif"}, with_unnamed.path());
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(DirectoryEntries(with_unnamed.path()),
            (std::vector<std::string>{".mskab12cd34", "pic.MSK", "pic.gif"}));
}

}  // namespace
