// On FAT and exFAT through FUSE each spelling of a name has an inode number of its own, so
// DEST spelled another way than SOURCE (notes.txt NOTES.TXT) is not told from it by its inode.
// The built program on real mounts of both, and in the temporary directory, which keeps case
// apart: SOURCE is never emptied or overwritten by its own records, and a DEST of another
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

#include "program_test_support.h"
#include "support/case_folding_mount.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using justbin_program::ConvertingLine;
using justbin_program::Record;
using test_support::ReadFile;
using test_support::TempDir;

constexpr int kWidth = 12;
constexpr const char* kText = "one two\r\nthree four\r\n";
constexpr const char* kEarlier = "an earlier file\n";

std::string Records() {
  return Record("one      two", kWidth) + Record("three   four", kWidth);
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
  Refused,   // DEST is SOURCE: nothing opened for writing
  Written,   // the records in DEST, every other file as it was
  NotTried,  // the files cannot be made on this kind of file system, or the run means nothing
};

struct Case {
  const char* name;
  std::vector<std::pair<const char*, const char*>> files;  // made before the run
  const char* source;
  const char* dest;
  const char* stored_dest;  // where the records land, from the run's directory
  Outcome folding;          // on FAT and exFAT
  Outcome keeping;          // where case is kept apart
};

const Case kCases[] = {
    {"DEST another spelling of SOURCE",
     {{"notes.txt", kText}},
     "notes.txt",
     "NOTES.TXT",
     "NOTES.TXT",
     Outcome::Refused,
     Outcome::Written},
    {"SOURCE another spelling of DEST",
     {{"notes.txt", kText}},
     "NOTES.TXT",
     "notes.txt",
     "notes.txt",
     Outcome::Refused,
     Outcome::NotTried},
    {"DEST another spelling in a directory of another spelling",
     {{"a/notes.txt", kText}},
     "./a/notes.txt",
     "A/NOTES.TXT",
     "A/NOTES.TXT",
     Outcome::Refused,
     Outcome::NotTried},
    {"DEST the same name in a directory of another spelling",
     {{"a/notes.txt", kText}},
     "a/notes.txt",
     "A/notes.txt",
     "A/notes.txt",
     Outcome::Refused,
     Outcome::NotTried},
    {"both spellings files of their own",
     {{"notes.txt", kText}, {"NOTES.TXT", kEarlier}},
     "notes.txt",
     "NOTES.TXT",
     "NOTES.TXT",
     Outcome::NotTried,
     Outcome::Written},
    {"both spellings directories of their own",
     {{"a/notes.txt", kText}, {"A/NOTES.TXT", kEarlier}},
     "a/notes.txt",
     "A/NOTES.TXT",
     "A/NOTES.TXT",
     Outcome::NotTried,
     Outcome::Written},
    {"DEST of another name",
     {{"notes.txt", kText}},
     "notes.txt",
     "notes.bin",
     "notes.bin",
     Outcome::Written,
     Outcome::Written},
};

// Runs each case in a directory of its own under `root`.
void RunCases(const std::string& root, bool folds) {
  int number = 0;
  for (const Case& c : kCases) {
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
    test_support::RunOptions options;
    options.working_dir = dir;
    const auto run =
        test_support::RunProgram({JUSTBIN_PATH, c.source, c.dest, std::to_string(kWidth)}, options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.out, ConvertingLine(c.source, c.dest, kWidth));
    auto want_files = before;
    if (want == Outcome::Refused) {
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_EQ(run.err, std::string("justbin: \"") + c.dest + "\" is the same file as \"" +
                             c.source + "\"; it is left as it is\n");
    } else {
      EXPECT_EQ(run.exit_status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      want_files[c.stored_dest] = Records();
    }
    EXPECT_EQ(FilesUnder(dir), want_files);
  }
}

TEST(ProgramCaseFoldingTest, SourceIsNeverOverwrittenByItsRecordsOnFatOrExfat) {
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
    if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "running as root without unshare";
    prefix = {"/usr/bin/unshare", "-U"};
  }
  TempDir dir;
  const std::string hidden = dir / "hidden";
  ASSERT_EQ(mkdir(hidden.c_str(), 0755), 0);
  test_support::WriteFile(hidden + "/notes.txt", kText);
  test_support::WriteFile(hidden + "/NOTES.TXT", kEarlier);
  ASSERT_EQ(chmod(hidden.c_str(), 0300), 0);
  std::vector<std::string> argv = prefix;
  argv.insert(argv.end(),
              {JUSTBIN_PATH, "hidden/notes.txt", "hidden/NOTES.TXT", std::to_string(kWidth)});
  test_support::RunOptions options;
  options.working_dir = dir.path();
  const auto run = test_support::RunProgram(argv, options);
  ASSERT_EQ(chmod(hidden.c_str(), 0755), 0);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err,
            "justbin: \"hidden/NOTES.TXT\" is the same file as \"hidden/notes.txt\"; it is left "
            "as it is\n");
  EXPECT_EQ(FilesUnder(hidden),
            (std::map<std::string, std::string>{{"NOTES.TXT", kEarlier}, {"notes.txt", kText}}));
}

}  // namespace
