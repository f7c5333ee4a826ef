// The first mistakes at the prompt, on the built program: no word at all, -h for the help, a
// directory where a picture was meant, and an empty list handed through xargs. Each says on
// standard error what went wrong; standard output keeps the original's lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

using test_support::DirectoryEntries;
using test_support::RunMaskgen;
using test_support::TempDir;
using test_support::WriteGif;

constexpr const char* kListing =
    "Nb of lines:2\r\n"
    " X=3 Y=0 Start=3 Len=1 (Y-1)+2\r\n"
    " X=363 Y=1 Start=1003 Len=1 (Y-1)+1000\r\n";

TEST(ProgramFirstMistakesTest, EachMistakeIsNamedOnStandardError) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int status;
    std::string out;  // exactly; "help" for the help's first line
    std::string err;
    std::vector<std::string> files_after;  // beside the ones made below: pic.gif, art/, ...
  };
  const std::vector<std::string> none;
  const Case kCases[] = {
      {"no word",
       {},
       1,
       "Error! No parameters on command line\r\n",
       "maskgen: missing PICTURE (maskgen --help for help)\n",
       none},
      {"-h is the help", {"-h"}, 0, "help", "", none},
      {"-h before a picture", {"-h", "pic.gif"}, 0, "help", "", none},
      {"a picture named -h is ./-h", {"./-h"}, 0, kListing, "", {"-h.MSK"}},
      {"a directory", {"art"}, 1, "", "maskgen: art is a directory; name a picture\n", none},
      {"a directory given with its slash",
       {"art/"},
       1,
       "",
       "maskgen: art/ is a directory; name a picture\n",
       none},
      {"a directory with a dot",
       {"art.d"},
       1,
       "",
       "maskgen: art.d is a directory; name a picture\n",
       none},
      {"a link to a directory",
       {"to-art"},
       1,
       "",
       "maskgen: to-art is a directory; name a picture\n",
       none},
      {"an absolute directory", {"/"}, 1, "", "maskgen: / is a directory; name a picture\n", none},
      // A directory beside a picture that its name opens is no mistake: the picture is read.
      {"a directory beside its picture", {"both"}, 0, kListing, "", {"both.MSK"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteGif(dir / "pic.gif", test_support::DottedPicture(2));
    WriteGif(dir / "-h.gif", test_support::DottedPicture(2));
    std::filesystem::create_directories(dir / "art");
    std::filesystem::create_directories(dir / "art.d");
    std::filesystem::create_directory_symlink("art", dir / "to-art");
    std::filesystem::create_directories(dir / "both");
    WriteGif(dir / "both.GIF", test_support::DottedPicture(2));
    std::vector<std::string> before = DirectoryEntries(dir.path());

    const auto run = RunMaskgen(c.words, dir.path());
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, c.status);
    if (c.out == "help") {
      EXPECT_EQ(run.out.substr(0, 33), "Usage: maskgen PICTURE\n       mas");
    } else {
      EXPECT_EQ(run.out, c.out);
    }
    EXPECT_EQ(run.err, c.err);
    before.insert(before.end(), c.files_after.begin(), c.files_after.end());
    std::sort(before.begin(), before.end());
    EXPECT_EQ(DirectoryEntries(dir.path()), before);
  }
}

// The README's line for many pictures, given no name at all (find found none), runs nothing:
// without -r, xargs would run maskgen once with no word.
TEST(ProgramFirstMistakesTest, AnEmptyListThroughXargsRunsNothing) {
  TempDir dir;
  test_support::RunOptions options;
  options.working_dir = dir.path();
  options.extra_env = test_support::QuietDisplayEnvironment();
  const std::string bin = std::filesystem::path(test_support::MaskgenPath()).parent_path();
  options.extra_env.push_back("PATH=" + bin + ":/usr/bin:/bin");
  const auto with_r = test_support::RunProgram(
      {"/bin/sh", "-c", "find . -name '*.gif' -print0 | xargs -0 -r -n 1 maskgen"}, options);
  ASSERT_FALSE(with_r.timed_out);
  EXPECT_EQ(with_r.exit_status, 0);
  EXPECT_EQ(with_r.out, "");
  EXPECT_EQ(with_r.err, "");

  const auto without = test_support::RunProgram(
      {"/bin/sh", "-c", "find . -name '*.gif' -print0 | xargs -0 -n 1 maskgen"}, options);
  ASSERT_FALSE(without.timed_out);
  EXPECT_EQ(without.exit_status, 123) << "xargs: a run that failed";
  EXPECT_EQ(without.err, "maskgen: missing PICTURE (maskgen --help for help)\n");
  EXPECT_TRUE(DirectoryEntries(dir.path()).empty());
}

}  // namespace
