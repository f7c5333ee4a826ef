// The built program's help with the common mistakes at the prompt: words after the picture's
// name, an option that maskgen does not have, and a name that gets ".GIF" added. The help goes
// to standard error, one line each ended by LF; standard output, the mask file and the exit
// status are those of the same run without the mistake.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

using test_support::DirectoryEntries;
using test_support::ReadFile;
using test_support::RunMaskgen;
using test_support::TempDir;
using test_support::WriteGif;

constexpr const char* kListing =
    "Nb of lines:3\r\n"
    " X=3 Y=0 Start=3 Len=1 (Y-1)+2\r\n"
    " X=363 Y=1 Start=1003 Len=1 (Y-1)+1000\r\n"
    " X=83 Y=3 Start=2003 Len=1 (Y-1)+1000\r\n";

constexpr const char* kManyPictures =
    "maskgen takes one picture a run; for many: printf '%s\\0' *.gif | xargs -0 -n 1 maskgen";

TEST(ProgramHelpTest, WordsAfterThePictureAreCountedOnStandardError) {
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  const Case kCases[] = {
      {{"a.gif"}, ""},
      {{"a.gif", "b.gif"}, std::string("maskgen: 1 more word ignored: ") + kManyPictures + "\n"},
      {{"a.gif", "b.gif", "--help", "a.gif"},
       std::string("maskgen: 3 more words ignored: ") + kManyPictures + "\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.words.size()) + " words");
    TempDir dir;
    WriteGif(dir / "a.gif", test_support::DottedPicture(3));
    WriteGif(dir / "b.gif", test_support::DottedPicture(5));
    const auto run = RunMaskgen(c.words, dir.path());
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, kListing);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"a.MSK", "a.gif", "b.gif"}));
  }
}

// The command that the line suggests, typed as it stands, makes one mask a picture.
TEST(ProgramHelpTest, TheSuggestedCommandMakesEveryMask) {
  TempDir dir;
  for (const char* name : {"a.gif", "b.gif", "c d.gif"}) {
    WriteGif(dir / name, test_support::DottedPicture(3));
  }
  const auto told = RunMaskgen({"a.gif", "b.gif", "c d.gif"}, dir.path());
  const std::size_t at = told.err.find("for many: ");
  ASSERT_NE(at, std::string::npos) << told.err;
  const std::string command = told.err.substr(at + 10, told.err.size() - at - 11);
  std::filesystem::remove(dir / "a.MSK");

  test_support::RunOptions options;
  options.working_dir = dir.path();
  options.extra_env = test_support::QuietDisplayEnvironment();
  const std::string bin = std::filesystem::path(test_support::MaskgenPath()).parent_path();
  options.extra_env.push_back("PATH=" + bin + ":/usr/bin:/bin");
  const auto run = test_support::RunProgram({"/bin/sh", "-c", command}, options);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0) << command << "\n" << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, std::string(kListing) + kListing + kListing);
  for (const char* mask : {"a.MSK", "b.MSK", "c d.MSK"}) {
    SCOPED_TRACE(mask);
    EXPECT_EQ(ReadFile(dir / mask).substr(0, 25), "// This Is the MAsk File ");
  }
}

TEST(ProgramHelpTest, AFailedOpenSaysWhatWasTriedAndPointsToTheHelp) {
  struct Case {
    std::string word;
    std::string err;
  };
  const std::string none = ": No such file or directory\n";
  const std::string added = " (.GIF added to a name without a dot)";
  const std::string help = " is taken as a picture's name; for help: maskgen --help\n";
  const Case kCases[] = {
      {"pic.gif", "maskgen: cannot open pic.gif" + none},
      {"notes", "maskgen: cannot open notes.GIF" + added + none},
      {"art.d/pic", "maskgen: cannot open art.d/pic.GIF" + added + none},
      {"-q", "maskgen: cannot open -q.GIF" + added + none + "maskgen: -q" + help},
      {"--hepl.gif", "maskgen: cannot open --hepl.gif" + none + "maskgen: --hepl.gif" + help},
      {"-x/pic.gif", "maskgen: cannot open -x/pic.gif" + none + "maskgen: -x/pic.gif" + help},
      // A name that does name something is no mistaken option: only what it is is said.
      {"-dir.gif", "maskgen: -dir.gif is a directory; name a picture\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word);
    TempDir dir;
    test_support::WriteFile(dir / "notes", "a file without a dot\n");
    std::filesystem::create_directories(dir / "art.d");
    std::filesystem::create_directories(dir / "-dir.gif");
    const auto run = RunMaskgen({c.word}, dir.path());
    ASSERT_FALSE(run.timed_out);
    EXPECT_NE(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(DirectoryEntries(dir.path()),
              (std::vector<std::string>{"-dir.gif", "art.d", "notes"}));
  }
}

}  // namespace
