// On FAT and exFAT through FUSE each spelling of a name has an inode number of its own, so a
// picture named like its mask (Pic.Msk, whose mask is Pic.MSK) is not told from the mask by
// its inode. The built program on real mounts of both, and in the temporary directory, which
// keeps case apart: a picture is never overwritten by its own mask, and a mask of another
// spelling that is a file of its own is written as ever. Every file of the user's is checked
// byte for byte afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_folding_mount.h"
#include "support/program_run.h"
#include "support/system_call_trace.h"
#include "support/temp_dir.h"

namespace {

using test_support::ReadFile;
using test_support::TempDir;

std::string Picture() {
  return ReadFile(PROJECT_ROOT "/tests/maskgen/data/igif_2x2_87.gif");
}

constexpr const char* kEarlierMask = "// an earlier mask\r\n{}\r\n";

std::string MaskOf(const std::string& parameter) {
  return "// This Is the MAsk File of " + parameter +
         "\r\n// Nb of lines:2\r\n{  1, 640,\r\n  642, 306558,\r\n}\r\n";
}

// Every file under `dir`, by its path there, with its bytes.
std::map<std::string, std::string> FilesUnder(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files[entry.path().string().substr(dir.size() + 1)] = ReadFile(entry.path().string());
    }
  }
  return files;
}

enum class Outcome {
  Refused,   // nothing written: the mask's name is the picture's
  Written,   // the mask written under its name, every other file as it was
  NotTried,  // the files cannot be made on this kind of file system
};

struct Case {
  const char* name;
  std::vector<std::pair<const char*, std::string>> files;  // made before the run
  const char* argument;
  const char* mask;         // the mask's name, as the run forms it
  const char* stored_mask;  // where it lands, from the run's directory
  const char* picture;      // the picture's name, as opened
  Outcome folding;          // on FAT and exFAT
  Outcome keeping;          // where case is kept apart
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"the picture under another spelling of its mask's name",
       {{"Pic.Msk", Picture()}},
       "Pic.Msk",
       "Pic.MSK",
       "Pic.MSK",
       "Pic.Msk",
       Outcome::Refused,
       Outcome::Written},
      {"the picture under its mask's own name",
       {{"pic.MSK", Picture()}},
       "pic.MSK",
       "pic.MSK",
       "pic.MSK",
       "pic.MSK",
       Outcome::Refused,
       Outcome::Refused},
      {"the picture in a directory, reached through .",
       {{"art/Pic.Msk", Picture()}},
       "./art/Pic.Msk",
       "./art/Pic.MSK",
       "art/Pic.MSK",
       "./art/Pic.Msk",
       Outcome::Refused,
       Outcome::Written},
      {"an earlier mask of another spelling beside the picture",
       {{"Pic.Msk", Picture()}, {"Pic.MSK", kEarlierMask}},
       "Pic.Msk",
       "Pic.MSK",
       "Pic.MSK",
       "Pic.Msk",
       Outcome::NotTried,
       Outcome::Written},
      {"a picture of another name",
       {{"pic.gif", Picture()}},
       "pic.gif",
       "pic.MSK",
       "pic.MSK",
       "pic.gif",
       Outcome::Written,
       Outcome::Written},
  };
  return cases;
}

// Runs each case in a directory of its own under `root`.
void RunCases(const std::string& root, bool folds) {
  int number = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Outcome want = folds ? c.folding : c.keeping;
    if (want == Outcome::NotTried) continue;
    const std::string dir = root + "/case" + std::to_string(++number);
    for (const auto& [name, bytes] : c.files) {
      const std::string path = dir + "/" + name;
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      test_support::WriteFile(path, bytes);
    }
    const auto before = FilesUnder(dir);
    ASSERT_EQ(before.size(), c.files.size()) << "the files were not made";
    const auto run = test_support::RunMaskgen({c.argument}, dir);
    ASSERT_FALSE(run.timed_out);
    auto want_files = before;
    if (want == Outcome::Refused) {
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, std::string("maskgen: the mask file ") + c.mask + " is the picture " +
                             c.picture + " itself; nothing written\n");
    } else {
      EXPECT_EQ(run.exit_status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      want_files[c.stored_mask] = MaskOf(c.argument);
    }
    EXPECT_EQ(FilesUnder(dir), want_files);
  }
}

TEST(ProgramCaseFoldingTest, APictureIsNeverOverwrittenByItsMaskOnFatOrExfat) {
  test_support::OnEachCaseFoldingMount(
      [](const std::string& mount_point) { RunCases(mount_point, true); });
}

TEST(ProgramCaseFoldingTest, WhereCaseIsKeptApartTwoSpellingsAreTwoFiles) {
  TempDir dir;
  RunCases(dir.path(), false);
}

// A directory that may be searched but not read cannot show that it holds both spellings, so
// they count as one file there. As root every directory may be read, so the program then runs
// in a user namespace of its own (unshare -U), where the modes count.
TEST(ProgramCaseFoldingTest, ADirectoryThatCannotBeReadShowsNoTwoSpellings) {
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    const std::string unshare = test_support::FindInPath("unshare");
    if (unshare.empty()) GTEST_SKIP() << "running as root without unshare";
    prefix = {unshare, "-U"};
  }
  TempDir dir;
  const std::string hidden = dir / "hidden";
  ASSERT_EQ(mkdir(hidden.c_str(), 0755), 0);
  test_support::WriteFile(hidden + "/Pic.Msk", Picture());
  test_support::WriteFile(hidden + "/Pic.MSK", kEarlierMask);
  ASSERT_EQ(chmod(hidden.c_str(), 0300), 0);
  std::vector<std::string> argv = prefix;
  argv.insert(argv.end(), {test_support::MaskgenPath(), "hidden/Pic.Msk"});
  test_support::RunOptions options;
  options.working_dir = dir.path();
  options.extra_env = test_support::QuietDisplayEnvironment();
  const auto run = test_support::RunProgram(argv, options);
  ASSERT_EQ(chmod(hidden.c_str(), 0755), 0);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err,
            "maskgen: the mask file hidden/Pic.MSK is the picture hidden/Pic.Msk itself; nothing "
            "written\n");
  EXPECT_EQ(FilesUnder(hidden), (std::map<std::string, std::string>{{"Pic.MSK", kEarlierMask},
                                                                    {"Pic.Msk", Picture()}}));
}

}  // namespace
