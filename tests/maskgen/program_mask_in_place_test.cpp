// The built program's earlier mask where it is written in place, and where it must not be: an
// existing file written in place is opened without O_CREAT (a sticky directory may refuse a
// creating open of another user's file); root in another user's sticky directory replaces the
// mask as anyone else, so a failed run keeps the earlier one; a replaced mask keeps its owner
// and its group, each its own; and a standard error closed at the start never puts a failure
// line into a mask written in place. The cases that need root, setpriv or chattr are skipped
// without them.
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/system_call_trace.h"
#include "support/temp_dir.h"

namespace {

using test_support::DirectoryEntries;
using test_support::FindInPath;
using test_support::ReadFile;
using test_support::RunOptions;
using test_support::RunProgram;
using test_support::TempDir;
using test_support::WriteFile;

constexpr uid_t kOther = 65534;
constexpr gid_t kOtherGroup = 12345;
constexpr const char* kOldMask = "// an earlier mask\r\n{}\r\n";
constexpr const char* kMask =
    "// This Is the MAsk File of pic.gif\r\n// Nb of lines:2\r\n"
    "{  1, 640,\r\n  642, 306558,\r\n}\r\n";

std::string Picture() {
  return ReadFile(PROJECT_ROOT "/tests/maskgen/data/igif_2x2_87.gif");
}

RunOptions QuietOptions(const std::string& working_dir) {
  RunOptions options;
  options.working_dir = working_dir;
  options.extra_env = test_support::QuietDisplayEnvironment();
  return options;
}

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_ino;
}

// Takes the append-only and immutable attributes off a directory when the test ends, so that
// it can be removed.
class AttributesOff {
 public:
  explicit AttributesOff(std::string directory) : directory_(std::move(directory)) {}
  ~AttributesOff() { RunProgram({FindInPath("chattr"), "-a", "-i", directory_}); }
  AttributesOff(const AttributesOff&) = delete;
  AttributesOff& operator=(const AttributesOff&) = delete;

 private:
  std::string directory_;
};

// The lines of a strace log that open the mask file.
std::vector<std::string> MaskOpens(const std::string& log) {
  std::vector<std::string> opens;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("open") != std::string::npos && line.find("pic.MSK") != std::string::npos) {
      opens.push_back(line);
    }
  }
  return opens;
}

TEST(ProgramMaskInPlaceTest, AnExistingFileWrittenInPlaceIsOpenedWithoutCreating) {
  std::string why_not;
  const std::string strace = test_support::UsableStrace(why_not);
  if (strace.empty()) GTEST_SKIP() << why_not;
  const bool root = geteuid() == 0;
  const std::string setpriv = FindInPath("setpriv");
  const std::string chattr = FindInPath("chattr");
  struct Case {
    const char* name;
    const char* want_mask;  // what pic.MSK holds after the run; null: not a file
    bool needs_chattr;
    void (*make)(const std::string& dir);
    bool as_other;  // run as kOther (root only), so that the directory is not the user's
  };
  const Case kCases[] = {
      {"a link to /dev/null", nullptr, false,
       [](const std::string& dir) {
         ASSERT_EQ(symlink("/dev/null", (dir + "/pic.MSK").c_str()), 0);
       },
       false},
      {"a directory the user may not write", kMask, false,
       [](const std::string& dir) {
         WriteFile(dir + "/pic.MSK", kOldMask);
         if (geteuid() == 0) {
           ASSERT_EQ(chown((dir + "/pic.MSK").c_str(), kOther, kOther), 0);
         } else {
           ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
         }
       },
       true},
      {"an append-only directory", kMask, true,
       [](const std::string& dir) {
         WriteFile(dir + "/pic.MSK", kOldMask);
         const auto set = RunProgram({FindInPath("chattr"), "+a", dir});
         ASSERT_EQ(set.exit_status, 0) << set.err;
       },
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.needs_chattr && (!root || chattr.empty())) {
      std::printf("skipped \"%s\": needs root and chattr\n", c.name);
      continue;
    }
    if (c.as_other && root && setpriv.empty()) {
      std::printf("skipped \"%s\": needs setpriv to run as another user\n", c.name);
      continue;
    }
    TempDir dir;
    const std::string kept = dir / "kept";
    ASSERT_EQ(mkdir(kept.c_str(), 0755), 0);
    WriteFile(kept + "/pic.gif", Picture());
    AttributesOff attributes_off(kept);
    c.make(kept);
    const std::string log = dir / "trace.txt";
    std::vector<std::string> argv = {strace, "-f", "-qq", "-o", log, "-e", "trace=open,openat"};
    if (c.as_other && root) {
      argv.insert(argv.end(), {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    argv.insert(argv.end(), {test_support::MaskgenPath(), "pic.gif"});
    RunOptions options = QuietOptions(kept);
    options.extra_env.push_back("ASAN_OPTIONS=detect_leaks=0");
    const auto run = RunProgram(argv, options);
    chmod(kept.c_str(), 0755);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    if (c.want_mask != nullptr) {
      EXPECT_EQ(ReadFile(kept + "/pic.MSK"), c.want_mask);
    }
    const std::vector<std::string> opens = MaskOpens(ReadFile(log));
    ASSERT_FALSE(opens.empty()) << "the traced run never opened the mask file";
    for (const auto& line : opens) {
      EXPECT_EQ(line.find("O_CREAT"), std::string::npos) << line;
    }
  }
}

// Root may write every file, but in another user's sticky directory it replaces the mask as
// any other user would: a new file takes the name once complete, with the earlier one's owner,
// and a failed run leaves the earlier mask as it was.
TEST(ProgramMaskInPlaceTest, RootInAnotherUsersStickyDirectoryReplacesTheMask) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run in a directory of another user";
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "standard output on a full device" : "a run that ends well");
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string shared = dir / "shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    WriteFile(shared + "/pic.gif", Picture());
    const std::string mask = shared + "/pic.MSK";
    WriteFile(mask, kOldMask);
    ASSERT_EQ(chown(mask.c_str(), kOther, kOther), 0);
    ASSERT_EQ(chown(shared.c_str(), kOther, kOther), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const ino_t before = InodeOf(mask);
    RunOptions options = QuietOptions(shared);
    if (fails) options.stdout_path = "/dev/full";
    const auto run = RunProgram({test_support::MaskgenPath(), "pic.gif"}, options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(DirectoryEntries(shared), (std::vector<std::string>{"pic.MSK", "pic.gif"}));
    struct stat info {};
    ASSERT_EQ(stat(mask.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kOther);
    if (fails) {
      EXPECT_EQ(run.exit_status, 101) << run.err;
      EXPECT_EQ(ReadFile(mask), kOldMask);
      EXPECT_EQ(info.st_ino, before);
    } else {
      EXPECT_EQ(run.exit_status, 0) << run.err;
      EXPECT_EQ(ReadFile(mask), kMask);
      EXPECT_NE(info.st_ino, before) << "written in place, unprotected against a failed run";
    }
  }
}

// Owner and group are each the earlier mask's own, not one taken for the other.
TEST(ProgramMaskInPlaceTest, AReplacedMaskKeepsAnOwnerAndAGroupThatDiffer) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a file of another owner to replace";
  TempDir dir;
  WriteFile(dir / "pic.gif", Picture());
  const std::string mask = dir / "pic.MSK";
  WriteFile(mask, kOldMask);
  ASSERT_EQ(chown(mask.c_str(), kOther, kOtherGroup), 0);
  const ino_t before = InodeOf(mask);
  const auto run = RunProgram({test_support::MaskgenPath(), "pic.gif"}, QuietOptions(dir.path()));
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(ReadFile(mask), kMask);
  struct stat info {};
  ASSERT_EQ(stat(mask.c_str(), &info), 0);
  EXPECT_NE(info.st_ino, before) << "not replaced";
  EXPECT_EQ(info.st_uid, kOther);
  EXPECT_EQ(info.st_gid, kOtherGroup);
}

// With standard error closed, the mask written in place would take its number once the
// picture is closed again, and a failure stop's lines would land in it: standard error is
// opened on /dev/null first. An append-only directory keeps the earlier mask's name, so it is
// written in place; standard output on a full device stops the run.
TEST(ProgramMaskInPlaceTest, AClosedStandardErrorPutsNoFailureLineIntoTheMask) {
  const std::string chattr = FindInPath("chattr");
  if (geteuid() != 0 || chattr.empty()) {
    GTEST_SKIP() << "needs root and chattr, to make a directory append-only";
  }
  TempDir dir;
  const std::string kept = dir / "kept";
  ASSERT_EQ(mkdir(kept.c_str(), 0755), 0);
  WriteFile(kept + "/pic.gif", Picture());
  WriteFile(kept + "/pic.MSK", kOldMask);
  AttributesOff attributes_off(kept);
  const auto set = RunProgram({chattr, "+a", kept});
  if (set.exit_status != 0) GTEST_SKIP() << "the file system here takes no chattr +a: " << set.err;
  const auto run = RunProgram(
      {"/bin/sh", "-c", "\"$0\" pic.gif 2>&- >/dev/full; echo $? >&2", test_support::MaskgenPath()},
      QuietOptions(kept));
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.err, "101\n");
  const std::string written = ReadFile(kept + "/pic.MSK");
  EXPECT_TRUE(std::string(kMask).starts_with(written))
      << "the mask file holds more than the mask: " << testing::PrintToString(written);
  EXPECT_EQ(DirectoryEntries(kept), (std::vector<std::string>{"pic.MSK", "pic.gif"}));
}

}  // namespace
