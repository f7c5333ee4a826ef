// What the built program makes of a picture wider or taller than the 640 x 480 frame, as its
// manual page tells it: the frame holds the picture's top-left 640 x 480 part; a row wider than
// 640 carries on into the rows below, where the next row of the picture overwrites it, so only
// the end of the last row stays in view, below the picture; an interlaced picture writes some
// rows before the row above them, whose end then covers their start.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/gif_fixtures.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// A picture of colours 1 (red) and 0 (the background), colour(x, y) at each pixel, its rows
// stored in the order an interlaced picture keeps them when `interlaced`.
std::string Picture(int width, int height, bool interlaced,
                    const std::function<std::uint8_t(int, int)>& colour) {
  std::vector<int> rows;
  if (interlaced) {
    rows = gif_fixtures::InterlacedOrder(height);
  } else {
    for (int y = 0; y < height; ++y) rows.push_back(y);
  }
  std::vector<std::uint8_t> pixels;
  for (const int y : rows) {
    for (int x = 0; x < width; ++x) pixels.push_back(colour(x, y));
  }
  gif_fixtures::Picture picture;
  picture.screen_width = static_cast<std::uint16_t>(width);
  picture.screen_height = static_cast<std::uint16_t>(height);
  picture.global_map = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  picture.width = static_cast<std::uint16_t>(width);
  picture.height = static_cast<std::uint16_t>(height);
  picture.interlaced = interlaced;
  picture.raster = gif_fixtures::LzwData(2, gif_fixtures::EncodePixels(2, pixels));
  const gif_fixtures::Bytes bytes = gif_fixtures::Build(picture);
  return std::string(bytes.begin(), bytes.end());
}

// The mask file's run lines, "start, length" each.
std::vector<std::string> Runs(const std::string& mask) {
  std::vector<std::string> runs;
  std::size_t at = mask.find("{  ");
  while (at != std::string::npos) {
    const std::size_t start = mask.find_first_of("0123456789", at);
    const std::size_t end = mask.find(",\r\n", start);
    if (start == std::string::npos || end == std::string::npos) break;
    runs.push_back(mask.substr(start, end - start));
    at = mask.find("\r\n  ", end);
  }
  return runs;
}

TEST(ProgramLargePictureTest, TheFrameShowsTheTopLeftPartAndTheEndOfTheLastRow) {
  // Red rows whose last 10 pixels are background, so each row's end shows where it lands.
  const auto end_of_row = [](int x, int) -> std::uint8_t { return x >= 690 ? 0 : 1; };
  const auto end_of_wide_row = [](int x, int) -> std::uint8_t { return x >= 1390 ? 0 : 1; };
  const auto red = [](int, int) -> std::uint8_t { return 1; };
  struct Case {
    const char* name;
    std::string picture;
    std::vector<std::string> runs;  // the first few, then the last, of the mask file
    std::size_t count;
  };
  const Case kCases[] = {
      // Row 2's columns 640 to 699 land in row 3, columns 0 to 59.
      {"700 x 3, row by row", Picture(700, 3, false, end_of_row), {"1970, 305230"}, 1},
      // 1400 x 2: row 1's 760 more pixels fill row 2 and 120 pixels of row 3.
      {"1400 x 2, row by row", Picture(1400, 2, false, end_of_wide_row), {"2030, 305170"}, 1},
      // Rows 1, 3, 5, ... come last; each one's end covers the start of the even row below.
      {"700 x 20, interlaced",
       Picture(700, 20, true, end_of_row),
       {"1330, 10", "2610, 10", "3890, 10", "12850, 294350"},
       10},
      // Rows 480 to 499 lie outside the frame; every row shows its 10 red pixels.
      {"10 x 500", Picture(10, 500, false, red), {"10, 630", "650, 630", "306570, 630"}, 480},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "big.gif", c.picture);
    const auto run = test_support::RunMaskgen({"big.gif"}, dir.path());
    ASSERT_FALSE(run.timed_out);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<std::string> runs = Runs(ReadFile(dir / "big.MSK"));
    ASSERT_EQ(runs.size(), c.count);
    for (std::size_t i = 0; i + 1 < c.runs.size(); ++i) EXPECT_EQ(runs[i], c.runs[i]);
    EXPECT_EQ(runs.back(), c.runs.back());
  }
}

// A picture larger than the frame in either direction gets one line on standard error with
// both sizes; the listing and the status stay as for any picture.
TEST(ProgramLargePictureTest, ALargerPictureSaysHowMuchOfItTheMaskCovers) {
  const auto red = [](int, int) -> std::uint8_t { return 1; };
  struct Case {
    int width;
    int height;
    const char* err;
  };
  const Case kCases[] = {
      {640, 480, ""},
      {641, 1, "maskgen: big.gif is 641 \u00D7 1; the mask covers its top-left 640 \u00D7 1\n"},
      {1, 481, "maskgen: big.gif is 1 \u00D7 481; the mask covers its top-left 1 \u00D7 480\n"},
      {800, 600,
       "maskgen: big.gif is 800 \u00D7 600; the mask covers its top-left 640 \u00D7 480\n"},
      {65535, 1, "maskgen: big.gif is 65535 \u00D7 1; the mask covers its top-left 640 \u00D7 1\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    TempDir dir;
    WriteFile(dir / "big.gif", Picture(c.width, c.height, false, red));
    const auto run = test_support::RunMaskgen({"big.gif"}, dir.path());
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(ReadFile(dir / "big.MSK").rfind("// This Is the MAsk File of big.gif\r\n", 0), 0u);
  }
}

}  // namespace
