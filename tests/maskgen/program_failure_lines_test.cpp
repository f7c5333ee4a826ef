// The line on standard error that every failure stop of the built program writes before its
// stop line: the operation, the file and the reason. Standard output keeps exactly the bytes it
// had without the line. Failures of the system that a test cannot bring about by itself (a
// read error, a refused rename) are injected with strace, and those cases are skipped where
// strace is missing or cannot trace.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/system_call_trace.h"
#include "support/temp_dir.h"

namespace {

using test_support::DirectoryEntries;
using test_support::ReadFile;
using test_support::RunOptions;
using test_support::RunProgram;
using test_support::TempDir;
using test_support::WriteFile;

constexpr const char* kOldMask = "// an earlier mask\r\n{}\r\n";

// The listing of the corpus's 2 x 2 picture.
constexpr const char* kSmallListing =
    "Nb of lines:2\r\n"
    " X=1 Y=0 Start=1 Len=640 (Y-1)+-306557\r\n"
    " X=2 Y=1 Start=642 Len=306558 (Y-1)+641\r\n";

std::string SmallPicture() {
  return ReadFile(PROJECT_ROOT "/tests/maskgen/data/igif_2x2_87.gif");
}

// A picture of every colour in no order, some hundreds of kilobytes: the reader takes it in
// many reads.
std::string NoisePicture() {
  test_support::GifPicture picture = test_support::FramePicture(0);
  std::uint32_t state = 12345;
  for (auto& pixel : picture.pixels) {
    state = state * 1103515245u + 12345u;
    pixel = static_cast<std::uint8_t>(state >> 24);
  }
  return test_support::EncodeGif(picture);
}

// A header and a global map of two entries, then the introducer of an extension, where the
// file ends: the extension's label is read without a count.
std::string PictureEndingInAnExtension() {
  return std::string(
      "GIF87a"                    // signature and version
      "\x02\x00\x01\x00"          // logical screen 2 x 1
      "\x80\x00\x00"              // a global map of 2 entries; background; reserved
      "\xff\x00\x00\x00\x00\x00"  // the map: red, black
      "!",                        // an extension's introducer
      20);
}

RunOptions QuietOptions(const std::string& working_dir) {
  RunOptions options;
  options.working_dir = working_dir;
  options.extra_env = test_support::QuietDisplayEnvironment();
  return options;
}

struct Case {
  const char* name;
  const char* argument;  // the picture's name as typed
  std::string picture;   // written as `picture_file` in the run's directory
  const char* picture_file;
  const char* setup;  // a shell command run there first; null: none
  int status;
  std::string out;  // standard output, exactly
  std::string err;  // standard error, exactly
};

void RunCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / c.picture_file, c.picture);
    if (c.setup != nullptr) {
      const auto setup = RunProgram({"/bin/sh", "-c", c.setup}, QuietOptions(dir.path()));
      ASSERT_EQ(setup.exit_status, 0) << setup.err;
    }
    const auto run =
        RunProgram({test_support::MaskgenPath(), c.argument}, QuietOptions(dir.path()));
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(ProgramFailureLinesTest, EachStopSaysWhatFailedOnWhichFileAndWhy) {
  const std::vector<Case> cases = {
      {"the mask file's name is a directory", "pic.gif", SmallPicture(), "pic.gif", "mkdir pic.MSK",
       5, "Runtime error 005 at 0004:0010.\r\n",
       "maskgen: cannot create pic.MSK: Is a directory\n"},
      {"the same in a directory of its own, the name without a dot", "art/pic", SmallPicture(),
       "pic.GIF", "mkdir art && mv pic.GIF art/ && mkdir art/pic.MSK", 5,
       "Runtime error 005 at 0004:0010.\r\n",
       "maskgen: cannot create art/pic.MSK: Is a directory\n"},
      {"the picture ends where a byte is read without a count", "pic.gif",
       PictureEndingInAnExtension(), "pic.gif", nullptr, 100, "Runtime error 100 at 0001:0070.\r\n",
       "maskgen: cannot read pic.gif: the file ends early\n"},
  };
  RunCases(cases);
}

// A file size limit lets the mask file grow no further: the write that meets it fails.
TEST(ProgramFailureLinesTest, AMaskFileOverTheFileSizeLimit) {
  TempDir dir;
  WriteFile(dir / "pic.gif", NoisePicture());
  WriteFile(dir / "pic.MSK", kOldMask);
  const auto run = RunProgram(
      {"/bin/sh", "-c", "ulimit -f 8; exec \"$0\" pic.gif >/dev/null", test_support::MaskgenPath()},
      QuietOptions(dir.path()));
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 101);
  EXPECT_EQ(run.err, "maskgen: cannot write pic.MSK: File too large\n");
  EXPECT_EQ(ReadFile(dir / "pic.MSK"), kOldMask);
}

class ProgramInjectedFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why_not;
    strace_ = test_support::UsableStrace(why_not);
    if (strace_.empty()) GTEST_SKIP() << why_not << ": no failure is injected";
  }

  std::string strace_;
};

// A read of the picture that fails: strace fails the first or the second read of the file
// with EIO, the first in the header, the second inside the raster data.
TEST_F(ProgramInjectedFailureTest, AFailedReadOfThePictureNamesIt) {
  struct ReadCase {
    const char* name;
    const char* argument;  // the picture's name as typed
    std::string picture;
    const char* picture_file;
    int nth;  // which read of the picture fails, from 1
    const char* out;
    const char* err;
  };
  const ReadCase kCases[] = {
      {"the first read", "pic.gif", SmallPicture(), "pic.gif", 1,
       "Runtime error 162 at 0001:0010.\r\n", "maskgen: cannot read pic.gif: Input/output error\n"},
      {"the first read, the name without a dot", "pic", SmallPicture(), "pic.GIF", 1,
       "Runtime error 162 at 0001:0010.\r\n", "maskgen: cannot read pic.GIF: Input/output error\n"},
      {"the second read", "pic.gif", NoisePicture(), "pic.gif", 2,
       "Runtime error 162 at 0002:0020.\r\n", "maskgen: cannot read pic.gif: Input/output error\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / c.picture_file, c.picture);
    const RunOptions options = QuietOptions(dir.path());
    // Which read of the run, counting every read, is the nth of the picture.
    const auto calls = test_support::TraceMaskgen(strace_, "read", {}, {c.argument}, options);
    std::string picture = "/";
    picture.append(c.picture_file).append(">");
    int failing = 0;
    for (int i = 0, seen = 0; i < static_cast<int>(calls.size()) && failing == 0; ++i) {
      const auto& call = calls[static_cast<std::size_t>(i)];
      if (call.line.find(picture) != std::string::npos && ++seen == c.nth) failing = i + 1;
    }
    ASSERT_GT(failing, 0) << "the traced run read the picture fewer times";
    int injected = 0;
    const auto run = test_support::RunMaskgenInjected(
        strace_, {"read:error=EIO:when=" + std::to_string(failing)}, {c.argument}, options,
        injected);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(injected, 1);
    EXPECT_EQ(run.exit_status, 162);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

// The new mask file cannot take the name: the listing is complete, the earlier mask stays and
// the temporary file is gone.
TEST_F(ProgramInjectedFailureTest, ARefusedRenameNamesTheMaskFile) {
  TempDir dir;
  WriteFile(dir / "pic.gif", SmallPicture());
  WriteFile(dir / "pic.MSK", kOldMask);
  int injected = 0;
  const auto run =
      test_support::RunMaskgenInjected(strace_, {"rename,renameat,renameat2:error=EACCES"},
                                       {"pic.gif"}, QuietOptions(dir.path()), injected);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(injected, 1);
  EXPECT_EQ(run.exit_status, 5);
  EXPECT_EQ(run.out, std::string(kSmallListing) + "Runtime error 005 at 0004:00C0.\r\n");
  EXPECT_EQ(run.err,
            "maskgen: cannot put the new mask file in place as pic.MSK: Permission denied\n");
  EXPECT_EQ(ReadFile(dir / "pic.MSK"), kOldMask);
  EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"pic.MSK", "pic.gif"}));
}

// The rename fails and the directory then refuses to remove the temporary file: a second line
// names the file left behind, from the run's directory, and it holds the whole new mask.
TEST_F(ProgramInjectedFailureTest, ATemporaryFileThatCannotBeRemovedIsNamed) {
  struct Case {
    const char* name;
    const char* subdirectory;  // where the picture is; empty: the run's directory
  };
  const Case kCases[] = {{"in the run's directory", ""}, {"in a directory below it", "art/"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string where = dir / c.subdirectory;
    std::filesystem::create_directories(where);
    WriteFile(where + "pic.gif", SmallPicture());
    WriteFile(where + "pic.MSK", kOldMask);
    const std::string picture = std::string(c.subdirectory) + "pic.gif";
    int injected = 0;
    const auto run = test_support::RunMaskgenInjected(
        strace_, {"rename,renameat,renameat2:error=EIO", "unlinkat:error=EACCES"}, {picture},
        QuietOptions(dir.path()), injected);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(injected, 2);
    EXPECT_EQ(run.exit_status, 162);
    EXPECT_EQ(run.out, std::string(kSmallListing) + "Runtime error 162 at 0004:00C0.\r\n");
    const auto entries = DirectoryEntries(where);
    ASSERT_EQ(entries.size(), 3u);
    const std::string left = entries[0];  // a leading dot sorts first
    EXPECT_TRUE(left.starts_with(".msk") && left.size() == 12) << left;
    EXPECT_EQ(run.err, "maskgen: cannot put the new mask file in place as " +
                           std::string(c.subdirectory) +
                           "pic.MSK: Input/output error\n"
                           "maskgen: cannot remove the temporary file " +
                           c.subdirectory + left + ", which is left behind: Permission denied\n");
    EXPECT_EQ(ReadFile(where + left), "// This Is the MAsk File of " + picture +
                                          "\r\n// Nb of lines:2\r\n{  1, 640,\r\n  642, "
                                          "306558,\r\n}\r\n");
    EXPECT_EQ(ReadFile(where + "pic.MSK"), kOldMask);
  }
}

}  // namespace
