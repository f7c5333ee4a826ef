// Where the built program's mask file lands: through symbolic links, under the longest names,
// with the owner of the file it replaces, and never anywhere when the run is killed.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

using test_support::DirectoryEntries;
using test_support::ReadFile;
using test_support::RunMaskgen;
using test_support::RunOptions;
using test_support::RunProgram;
using test_support::TempDir;
using test_support::WriteFile;

constexpr const char* kEarlier = "an earlier file\n";

std::string Picture() {
  return ReadFile(PROJECT_ROOT "/tests/maskgen/data/igif_2x2_87.gif");
}

std::string MaskOf(const std::string& parameter) {
  return "// This Is the MAsk File of " + parameter +
         "\r\n// Nb of lines:2\r\n{  1, 640,\r\n  642, 306558,\r\n}\r\n";
}

bool IsLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// pic.MSK a symbolic link: the file the links end at is replaced (or made) and the links stay,
// unless it is the picture itself, which is never touched.
TEST(ProgramMaskTargetTest, ALinkedMaskNameReplacesTheFileItEndsAt) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> links;  // link name, what it points to
    const char* target;                                      // the file the links end at
    bool target_exists;
    int status;
  };
  const Case kCases[] = {
      {"a link to a file", {{"pic.MSK", "other.txt"}}, "other.txt", true, 0},
      {"a chain of links, one relative to its own directory",
       {{"pic.MSK", "sub/one"}, {"sub/one", "two"}},
       "sub/two",
       true,
       0},
      {"a dangling link", {{"pic.MSK", "sub/new.MSK"}}, "sub/new.MSK", false, 0},
      {"a link to the picture", {{"pic.MSK", "pic.gif"}}, "pic.gif", true, 1},
      {"a chain of links to the picture",
       {{"pic.MSK", "sub/one"}, {"sub/one", "../pic.gif"}},
       "pic.gif",
       true,
       1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    WriteFile(dir / "pic.gif", Picture());
    const std::string target = dir / c.target;
    if (c.target_exists && std::string(c.target) != "pic.gif") WriteFile(target, kEarlier);
    for (const auto& [link, points_to] : c.links) {
      ASSERT_EQ(symlink(points_to, (dir / link).c_str()), 0);
    }
    const auto run = RunMaskgen({"pic.gif"}, dir.path());
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, c.status) << run.err;
    for (const auto& link : c.links) EXPECT_TRUE(IsLink(dir / link.first)) << link.first;
    if (c.status == 0) {
      EXPECT_EQ(ReadFile(target), MaskOf("pic.gif"));
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(ReadFile(dir / "pic.gif"), Picture()) << "the picture was changed";
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find("is the picture"), std::string::npos) << run.err;
    }
  }
}

// A run that fails (standard output on a full device) leaves the linked file as it was.
TEST(ProgramMaskTargetTest, AFailedRunLeavesTheLinkedFile) {
  TempDir dir;
  WriteFile(dir / "pic.gif", Picture());
  WriteFile(dir / "other.txt", kEarlier);
  ASSERT_EQ(symlink("other.txt", (dir / "pic.MSK").c_str()), 0);
  RunOptions options;
  options.stdout_path = "/dev/full";
  const auto run = RunMaskgen({"pic.gif"}, dir.path(), options);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 101);
  EXPECT_EQ(ReadFile(dir / "other.txt"), kEarlier);
  EXPECT_EQ(DirectoryEntries(dir.path()),
            (std::vector<std::string>{"other.txt", "pic.MSK", "pic.gif"}));
}

// The temporary file takes a name of its own of a dozen bytes at most, so a mask name as
// long as the system allows (255 bytes) works.
TEST(ProgramMaskTargetTest, TheLongestNamesWork) {
  for (const std::size_t length : {249, 255}) {
    SCOPED_TRACE(length);
    TempDir dir;
    const std::string stem(length - 4, 'p');
    WriteFile(dir / (stem + ".gif"), Picture());
    const auto run = RunMaskgen({stem + ".gif"}, dir.path());
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(ReadFile(dir / (stem + ".MSK")), MaskOf(stem + ".gif"));
    EXPECT_EQ(DirectoryEntries(dir.path()).size(), 2u);
  }
}

// Killed with SIGKILL while the listing waits on a pipe that nobody reads: the mask's text had
// no name yet, so nothing is left behind and the earlier mask stays.
TEST(ProgramMaskTargetTest, KilledMidRunLeavesNoFile) {
  TempDir dir;
  auto picture = test_support::FramePicture(0);
  for (std::size_t i = 1; i < picture.pixels.size(); i += 2) picture.pixels[i] = 1;
  test_support::WriteGif(dir / "pic.gif", picture);
  WriteFile(dir / "pic.MSK", kEarlier);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The listing fills the pipe and waits; the program is killed once it has stopped writing,
  // waiting on the pipe (its wchan), or after ten seconds where the kernel does not show that.
  const char* kScript =
      "\"$0\" pic.gif >fifo & p=$!; exec 3<fifo; "
      "while [ \"$(ls -l /proc/$p/fd 2>/dev/null | grep -c deleted)\" = 0 ] && "
      "kill -0 $p 2>/dev/null; do sleep 0.05; done; n=0; "
      "until case $(cat /proc/$p/wchan 2>/dev/null) in *pipe_write) ;; *) false;; esac || "
      "[ $n -ge 1000 ]; do n=$((n+1)); sleep 0.01; done; "
      "kill -KILL $p; wait $p; echo $? >status";
  RunOptions options;
  options.working_dir = dir.path();
  options.extra_env = test_support::QuietDisplayEnvironment();
  const auto run = RunProgram({"/bin/sh", "-c", kScript, test_support::MaskgenPath()}, options);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(ReadFile(dir / "status"), "137\n");
  EXPECT_EQ(ReadFile(dir / "pic.MSK"), kEarlier);
  EXPECT_EQ(DirectoryEntries(dir.path()),
            (std::vector<std::string>{"fifo", "pic.MSK", "pic.gif", "status"}));
}

// A replaced mask keeps its owner, group and mode; only root can give a file to someone else.
// The set-user and set-group bits survive too: a change of owner clears them, so the owner is
// given first.
TEST(ProgramMaskTargetTest, AReplacedMaskKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a file of another owner to replace";
  for (const mode_t mode : {0640, 04750, 02750, 06750}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    WriteFile(dir / "pic.gif", Picture());
    const std::string mask = dir / "pic.MSK";
    WriteFile(mask, kEarlier);
    ASSERT_EQ(chown(mask.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(mask.c_str(), mode), 0);
    const auto run = RunMaskgen({"pic.gif"}, dir.path());
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(ReadFile(mask), MaskOf("pic.gif"));
    struct stat info;
    ASSERT_EQ(stat(mask.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, mode);
  }
}

}  // namespace
