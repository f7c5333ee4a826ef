#include "maskgen/mask/mask_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "maskgen/process/failure_stop.h"
#include "maskgen/process/text_file.h"
#include "maskgen/screen/key_pause.h"
#include "support/run_capture.h"
#include "support/temp_dir.h"

namespace maskgen {
namespace {

// The listing's pauses ask no display for keys here.
maskgen::NullDisplay no_display;

using test_support::DirectoryEntries;
using test_support::LineCount;
using test_support::ReadFile;
using test_support::StandardOutputCapture;
using test_support::TempDir;

struct Span {
  std::int32_t start;
  std::int32_t length;
};

// A table as the scan leaves it: RunLength is the last run's length.
RunTable TableOf(const std::vector<Span>& runs) {
  RunTable table;
  for (const Span& r : runs) {
    table.Start.push_back(r.start);
    table.Len.push_back(r.length);
  }
  table.RunCount = static_cast<std::uint32_t>(runs.size());
  table.RunLength = runs.empty() ? 0 : runs.back().length;
  return table;
}

// Run i starts at 1000 i + 3 and is i + 1 long, so every start is different and tells which run a
// listing line belongs to: run 19 starts at 19003.
RunTable NumberedRuns(int count) {
  std::vector<Span> runs;
  for (int i = 0; i < count; ++i) runs.push_back({1000 * i + 3, i + 1});
  return TableOf(runs);
}

// What standard output had received at each pause.
std::vector<std::string> listing_at_pause;
// Not owned. RecordPause dereferences it unchecked, so it must point at a live capture whenever a
// pause can happen.
const StandardOutputCapture* capture_in_use = nullptr;
void RecordPause() {
  listing_at_pause.push_back(capture_in_use->Text());
}

class MaskFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKeyPause();
    // The list is emptied and the capture set before the hook is installed, so the first pause
    // finds both ready.
    listing_at_pause.clear();
    capture_in_use = &listing_;
    SetPauseHook(&RecordPause);
  }
  void TearDown() override {
    ResetKeyPause();
    capture_in_use = nullptr;
  }

  TempDir dir_;
  StandardOutputCapture listing_;
};

TEST_F(MaskFileTest, WritesBothOutputsByteForByte) {
  struct Case {
    const char* name;
    const char* parameter;
    std::vector<Span> runs;
    std::string mask;
    std::string listing;
  };
  const Case kCases[] = {
      {"no runs",
       "PIC.GIF",
       {},
       "// This Is the MAsk File of PIC.GIF\r\n// Nb of lines:0\r\n{}\r\n",
       "Nb of lines:0\r\n"},
      {"a frame all of background",
       "PIC.GIF",
       {{0, 307200}},
       "// This Is the MAsk File of PIC.GIF\r\n// Nb of lines:1\r\n{  0, 307200,\r\n}\r\n",
       "Nb of lines:1\r\n X=0 Y=0 Start=0 Len=307200 (Y-1)+-307200\r\n"},
      {"two runs; the first distance is Start[0] less the last run's length",
       "PIC.GIF",
       {{0, 5}, {700, 3}},
       "// This Is the MAsk File of PIC.GIF\r\n// Nb of lines:2\r\n{  0, 5,\r\n  700, 3,\r\n}\r\n",
       "Nb of lines:2\r\n X=0 Y=0 Start=0 Len=5 (Y-1)+-3\r\n"
       " X=60 Y=1 Start=700 Len=3 (Y-1)+700\r\n"},
      {"the parameter as typed; column 600 of row 10",
       "art/PIC",
       {{7000, 50}, {307199, 1}},
       "// This Is the MAsk File of art/PIC\r\n// Nb of lines:2\r\n{  7000, 50,\r\n"
       "  307199, 1,\r\n}\r\n",
       "Nb of lines:2\r\n X=600 Y=10 Start=7000 Len=50 (Y-1)+6999\r\n"
       " X=639 Y=479 Start=307199 Len=1 (Y-1)+300199\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StandardOutputCapture listing;
    const std::string mask = dir_ / "PIC.MSK";
    WriteMaskFile(mask, c.parameter, TableOf(c.runs), {}, no_display);
    EXPECT_EQ(ReadFile(mask), c.mask);
    EXPECT_EQ(listing.Text(), c.listing);
    EXPECT_TRUE(listing_at_pause.empty());
  }
}

// The pause comes before the 21st, 41st, ... run line, with everything before it on the screen.
TEST_F(MaskFileTest, PausesBeforeEveryTwentyFirstRunLine) {
  for (int count : {20, 21, 40, 41, 61}) {
    SCOPED_TRACE(std::to_string(count) + " runs");
    listing_at_pause.clear();
    StandardOutputCapture listing;
    capture_in_use = &listing;
    const std::string mask = dir_ / "PIC.MSK";
    WriteMaskFile(mask, "PIC.GIF", NumberedRuns(count), {}, no_display);
    ASSERT_EQ(listing_at_pause.size(), static_cast<std::size_t>((count - 1) / 20));
    for (std::size_t k = 0; k < listing_at_pause.size(); ++k) {
      const std::string& shown = listing_at_pause[k];
      EXPECT_EQ(LineCount(shown), 1 + 20 * (k + 1)) << "at pause " << k + 1;
      // The last line on view is that of run 20 (k + 1) - 1.
      const std::string last_start = " Start=" + std::to_string(1000 * (20 * (k + 1) - 1) + 3);
      EXPECT_NE(shown.rfind(last_start), std::string::npos);
    }
    EXPECT_EQ(LineCount(listing.Text()), static_cast<std::size_t>(count + 1));
    EXPECT_EQ(LineCount(ReadFile(mask)), static_cast<std::size_t>(count + 3));
    capture_in_use = &listing_;
  }
}

// Six thousand runs of every size of number, so that both outputs fill their buffers many
// times over, with here and there a run beyond the frame or longer than any frame's: each line
// is as std::to_string writes its numbers, with or without the pauses.
TEST_F(MaskFileTest, ManyRunsOfEverySizeAreWrittenByteForByte) {
  std::vector<Span> runs;
  std::uint32_t seed = 12345;
  std::int32_t start = 0;
  for (int i = 0; i < 6000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const auto draw = static_cast<std::int32_t>(seed >> 8);
    const std::int32_t length =
        i % 797 == 500 ? 1000000 + draw % 9 : 1 + draw % (i % 3 ? 9 : 99999);
    runs.push_back({start, length});
    start += i % 1201 == 600 ? 12345 : 1 + draw % 103;
  }
  std::string mask_lines;
  std::string listing_lines;
  std::int64_t previous = runs.back().length;
  for (const Span& r : runs) {
    mask_lines += "  " + std::to_string(r.start) + ", " + std::to_string(r.length) + ",\r\n";
    listing_lines += " X=" + std::to_string(r.start % 640) + " Y=" + std::to_string(r.start / 640) +
                     " Start=" + std::to_string(r.start) + " Len=" + std::to_string(r.length) +
                     " (Y-1)+" + std::to_string(r.start - previous) + "\r\n";
    previous = r.start;
  }
  ASSERT_GT(runs.back().start, 307200) << "no run beyond the frame";
  for (const bool pauses : {false, true}) {
    SCOPED_TRACE(pauses ? "with pauses" : "without pauses");
    if (!pauses) SetPauseHook(nullptr);
    listing_at_pause.clear();
    StandardOutputCapture listing;
    capture_in_use = &listing;
    const std::string mask = dir_ / "PIC.MSK";
    WriteMaskFile(mask, "PIC.GIF", TableOf(runs), {}, no_display);
    EXPECT_TRUE(ReadFile(mask) ==
                "// This Is the MAsk File of PIC.GIF\r\n// Nb of lines:6000\r\n{" + mask_lines +
                    "}\r\n");
    EXPECT_TRUE(listing.Text() == "Nb of lines:6000\r\n" + listing_lines);
    ASSERT_EQ(listing_at_pause.size(), pauses ? 299u : 0u);
    for (std::size_t k = 0; k < listing_at_pause.size(); k += 23) {
      EXPECT_EQ(LineCount(listing_at_pause[k]), 1 + 20 * (k + 1)) << "at pause " << k + 1;
    }
    capture_in_use = &listing_;
    SetPauseHook(&RecordPause);
  }
}

TEST_F(MaskFileTest, ReplacesAnEarlierMaskWholeKeepingItsPermissions) {
  const std::string mask = dir_ / "PIC.MSK";
  test_support::WriteFile(mask, std::string(5000, 'x'));
  chmod(mask.c_str(), 0640);
  WriteMaskFile(mask, "PIC.GIF", TableOf({}), {}, no_display);
  EXPECT_EQ(ReadFile(mask), "// This Is the MAsk File of PIC.GIF\r\n// Nb of lines:0\r\n{}\r\n");
  struct stat info;
  ASSERT_EQ(stat(mask.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"PIC.MSK"});
}

// Through a link the file it ends at is replaced as a whole; the link stays.
TEST_F(MaskFileTest, ReplacesTheFileALinkEndsAt) {
  const std::string target = dir_ / "target.txt";
  const std::string link = dir_ / "PIC.MSK";
  test_support::WriteFile(target, "old text that is longer than the new one............");
  ASSERT_EQ(symlink("target.txt", link.c_str()), 0);
  struct stat before;
  ASSERT_EQ(stat(target.c_str(), &before), 0);
  WriteMaskFile(link, "PIC.GIF", TableOf({{0, 5}}), {}, no_display);
  struct stat info;
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_NE(info.st_ino, before.st_ino) << "the target was written in place";
  EXPECT_EQ(ReadFile(target),
            "// This Is the MAsk File of PIC.GIF\r\n// Nb of lines:1\r\n{  0, 5,\r\n}\r\n");
}

// A failure of the listing stops the program before the new mask takes the name; no
// temporary file is left once the exit cleanups have run.
TEST_F(MaskFileTest, FailureLeavesTheEarlierMaskAndNoTemporaryFile) {
  const std::string mask = dir_ / "PIC.MSK";
  test_support::WriteFile(mask, "the earlier mask");
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  StandardOutput().Attach(full);
  test_support::StopCatcher catcher;
  try {
    WriteMaskFile(mask, "PIC.GIF", NumberedRuns(5), {}, no_display);
    ADD_FAILURE() << "a listing on a full device did not stop the program";
  } catch (const test_support::Stopped& stop) {
    EXPECT_EQ(stop.code, kErrorDiskFull);
    EXPECT_EQ(FormatRuntimeError(stop.code, stop.at), "Runtime error 101 at 0004:00A0.\r\n");
  }
  // The text went to a file with no name, or (where the file system has none) to a short-named
  // one that the cleanups remove.
  EXPECT_LE(DirectoryEntries(dir_.path()).size(), 2u);
  RunExitCleanups();
  EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"PIC.MSK"});
  EXPECT_EQ(ReadFile(mask), "the earlier mask");
  StandardOutput().Discard();
  close(full);
}

TEST_F(MaskFileTest, AMaskThatCannotBeCreatedStopsBeforeAnyListing) {
  test_support::StopCatcher catcher;
  try {
    WriteMaskFile(dir_ / "no-such-directory/PIC.MSK", "no-such-directory/PIC.GIF", TableOf({}), {},
                  no_display);
    ADD_FAILURE() << "no stop";
  } catch (const test_support::Stopped& stop) {
    EXPECT_EQ(FormatRuntimeError(stop.code, stop.at), "Runtime error 002 at 0004:0010.\r\n");
  }
  StandardOutput().Flush({0, 0});
  EXPECT_EQ(listing_.Text(), "");
}

}  // namespace
}  // namespace maskgen

namespace maskgen {
namespace {

// Memory lent for the buffers (the frame, in a run) changes no byte of either output, and the
// mask's buffer does lie there.
TEST_F(MaskFileTest, BuffersInSpareMemoryGiveTheSameOutputs) {
  const RunTable runs = NumberedRuns(10000);  // both outputs fill their buffers several times
  std::string listing_text[2], mask_bytes[2];
  std::vector<std::uint8_t> spare(3 * 65536, '#');
  // Lent first, while standard output has no buffer of its own yet (a test run alone).
  for (int lent = 1; lent >= 0; --lent) {
    StandardOutputCapture listing;
    const std::string mask = dir_ / ("PIC" + std::to_string(lent) + ".MSK");
    WriteMaskFile(mask, "PIC.GIF", runs, {}, no_display,
                  lent ? std::span<std::uint8_t>(spare) : std::span<std::uint8_t>());
    listing_text[lent] = listing.Text();
    mask_bytes[lent] = ReadFile(mask);
  }
  EXPECT_GT(mask_bytes[0].size(), 2u * 65536);
  EXPECT_TRUE(mask_bytes[1] == mask_bytes[0]) << "the mask differs";
  EXPECT_TRUE(listing_text[1] == listing_text[0]) << "the listing differs";
  // The start of the spare memory holds text of the mask: its buffer lay there.
  const std::string held(spare.begin(), spare.begin() + 1000);
  EXPECT_NE(held, std::string(1000, '#'));
  EXPECT_NE(mask_bytes[1].find(held), std::string::npos);
}

}  // namespace
}  // namespace maskgen
