// The built program finds the picture and names the mask file from the last path component,
// so that a picture anywhere gets its mask beside it; line 1 of the mask holds the parameter
// as typed. The run table grows as far as the picture needs.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

using test_support::FileExists;
using test_support::FramePicture;
using test_support::ReadFile;
using test_support::RunMaskgen;
using test_support::TempDir;
using test_support::WriteGif;

std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find("\r\n") + 2);
}

// One run for each naming rule; the rules case by case are in picture_names_test.cpp. Each case
// runs in "work" inside a fresh directory, so that ".." is the directory itself. Pictures are
// written where the case says; one of colour 0 (one run) stands for the file that should be
// opened, one of colour 5 (no run) for a file that must not be.
TEST(ProgramNamesTest, PictureAndMaskBesideItFromTheLastComponent) {
  struct Case {
    const char* rule;
    const char* parameter;
    std::vector<const char*> pictures;  // the one to open first, then decoys
    const char* mask;                   // relative to "work"
  };
  const Case kCases[] = {
      {"the stem ends at its last dot", "A.B.GIF", {"A.B.GIF"}, "A.B.MSK"},
      {"a numbered scan keeps its number", "scan.001.gif", {"scan.001.gif"}, "scan.001.MSK"},
      {"a one-dot name as ever", "pic.gif", {"pic.gif"}, "pic.MSK"},
      {"a dot at the end is a stem dot", "PIC.", {"PIC."}, "PIC.MSK"},
      {"no dot: .GIF is added", "PIC", {"PIC.GIF", "PIC.gif"}, "PIC.MSK"},
      {"no dot: .gif when only that exists", "PIC", {"PIC.gif"}, "PIC.MSK"},
      {"the mask goes beside the picture", "art/pic.gif", {"art/pic.gif"}, "art/pic.MSK"},
      {"up a directory, with no dot", "../pic", {"../pic.gif"}, "../pic.MSK"},
      {"a leading dot is no stem dot", ".pic.gif", {".pic.gif"}, ".pic.MSK"},
      {"a hidden picture", ".hidden.gif", {".hidden.gif"}, ".hidden.MSK"},
      {"only a leading dot: .GIF is added", ".pic", {".pic.GIF", ".pic.gif"}, ".pic.MSK"},
      {"a dot in a directory counts for nothing", "dir.d/pic", {"dir.d/pic.GIF"}, "dir.d/pic.MSK"},
      {"nor one in a directory with a version", "dir.v2/pic", {"dir.v2/pic.gif"}, "dir.v2/pic.MSK"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.rule) + ": " + c.parameter + " opening " + c.pictures.front());
    TempDir dir;
    const std::string work = dir / "work";
    for (const char* sub : {"work/art", "work/dir.d", "work/dir.v2"})
      std::filesystem::create_directories(dir / sub);
    for (std::size_t i = 0; i < c.pictures.size(); ++i) {
      WriteGif(work + "/" + c.pictures[i], FramePicture(i == 0 ? 0 : 5));
    }
    const auto run = RunMaskgen({c.parameter, "ignored.gif"}, work);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(FirstLine(run.out), "Nb of lines:1\r\n") << "the wrong picture was opened";
    const std::string mask = ReadFile(work + "/" + c.mask);
    EXPECT_EQ(FirstLine(mask), std::string("// This Is the MAsk File of ") + c.parameter + "\r\n");
    EXPECT_FALSE(FileExists(work + "/ignored.MSK"));
  }
}

// The batch the README and the hint for several words give: each numbered scan gets a mask of
// its own, none overwritten by the next picture's, each with its own runs and its own name on
// line 1.
TEST(ProgramNamesTest, ABatchOfNumberedScansGivesAMaskEach) {
  TempDir dir;
  const std::vector<std::string> scans = {"scan.001.gif", "scan.002.gif", "scan.003.gif"};
  for (std::size_t i = 0; i < scans.size(); ++i) {
    WriteGif(dir / scans[i], test_support::DottedPicture(static_cast<int>(i) + 1));
  }
  test_support::RunOptions options;
  options.working_dir = dir.path();
  options.extra_env = test_support::QuietDisplayEnvironment();
  const auto run = test_support::RunProgram(
      {"/bin/sh", "-c", "printf '%s\\0' *.gif | xargs -0 -n 1 \"$0\"", test_support::MaskgenPath()},
      options);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (std::size_t i = 0; i < scans.size(); ++i) {
    SCOPED_TRACE(scans[i]);
    const std::string mask = ReadFile(dir / (scans[i].substr(0, 9) + "MSK"));
    EXPECT_EQ(mask.substr(0, mask.find("{")), "// This Is the MAsk File of " + scans[i] +
                                                  "\r\n// Nb of lines:" + std::to_string(i + 1) +
                                                  "\r\n");
  }
  EXPECT_FALSE(FileExists(dir / "scan.MSK"));
}

TEST(ProgramNamesTest, MissingPictureWithoutDotNamesTheUpperCaseSpelling) {
  TempDir dir;
  const auto run = RunMaskgen({"PIC"}, dir.path());
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "maskgen: cannot open PIC.GIF (.GIF added to a name without a dot): No such file or "
            "directory\n");
  EXPECT_FALSE(FileExists(dir / "PIC.MSK"));
}

// Colour 0 and colour 1 alternate over the whole frame: 153,600 runs of one pixel each, all
// recorded, listed and written.
TEST(ProgramNamesTest, RunTableHoldsEveryRunOfABusyPicture) {
  TempDir dir;
  auto picture = FramePicture(0);
  for (std::size_t i = 1; i < picture.pixels.size(); i += 2) picture.pixels[i] = 1;
  WriteGif(dir / "busy.gif", picture);
  const auto run = RunMaskgen({"busy.gif"}, dir.path());
  ASSERT_FALSE(run.timed_out);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::string mask = ReadFile(dir / "busy.MSK");

  const std::string listing_head =
      "Nb of lines:153600\r\n"
      " X=0 Y=0 Start=0 Len=1 (Y-1)+-1\r\n"
      " X=2 Y=0 Start=2 Len=1 (Y-1)+2\r\n";
  EXPECT_EQ(run.out.substr(0, listing_head.size()), listing_head);
  const std::string listing_tail =
      " X=636 Y=479 Start=307196 Len=1 (Y-1)+2\r\n"
      " X=638 Y=479 Start=307198 Len=1 (Y-1)+2\r\n";
  ASSERT_GE(run.out.size(), listing_tail.size());
  EXPECT_EQ(run.out.substr(run.out.size() - listing_tail.size()), listing_tail);

  const std::string mask_head =
      "// This Is the MAsk File of busy.gif\r\n// Nb of lines:153600\r\n{  0, 1,\r\n  2, 1,\r\n";
  EXPECT_EQ(mask.substr(0, mask_head.size()), mask_head);
  const std::string mask_tail = "  307196, 1,\r\n  307198, 1,\r\n}\r\n";
  ASSERT_GE(mask.size(), mask_tail.size());
  EXPECT_EQ(mask.substr(mask.size() - mask_tail.size()), mask_tail);

  const auto lines = [](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2))
      ++n;
    return n;
  };
  EXPECT_EQ(lines(run.out), 1u + 153600u);
  EXPECT_EQ(lines(mask), 3u + 153600u);
}

}  // namespace
