// What the built program makes of a picture wider or taller than the 640 x 480 frame, as its
// manual page tells it: the frame holds the picture's top-left 640 x 480 part; a row wider than
// 640 carries on into the rows below, where the next row of the picture overwrites it, so only
// the end of the last row stays in view, below the picture; an interlaced picture writes some
// rows before the row above them, whose end then covers their start. Rows far wider than the
// frame give the frame that giflib's rows give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/gif_fixtures.h"
#include "support/giflib_decoder.h"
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

// The runs of colour 0 in a frame, "start, length" each, as the mask file lists them.
std::vector<std::string> RunsOf(const test_support::Pixels& frame) {
  std::vector<std::string> runs;
  for (std::size_t at = 0; at < frame.size();) {
    if (frame[at] != 0) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < frame.size() && frame[at] == 0) ++at;
    runs.push_back(std::to_string(start) + ", " + std::to_string(at - start));
  }
  return runs;
}

// Rows of 55000 pixels: the decoder's string buffer, which holds some 320 KB of output beyond
// a row, moves its content down to its front once in the picture, in the middle of the last
// row of the data, and that row must still be handed on from its own first pixel. Row y lands
// from the frame's row y on, so the frame holds the starts of the earlier rows and the whole
// last row (in an interlaced picture, row 5, with the end of row 6 below it), and the mask must
// be the one that giflib's rows of the same file give.
TEST(ProgramLargePictureTest, RowsWiderThanTheDecodersBufferGiveGiflibsFrame) {
  constexpr int kWidth = 55000;
  constexpr int kHeight = 7;
  constexpr std::size_t kFramePixels = 640 * 480;
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "row by row");
    std::mt19937 random(interlaced ? 55007 : 55000);
    // Runs of four colours, so strings grow long and copies reach back across the move; a
    // rare clear code starts the table over.
    std::geometric_distribution<int> run(1.0 / 40);
    test_support::Pixels data;
    const std::size_t pixels = std::size_t{kWidth} * kHeight;
    while (data.size() < pixels) {
      const std::size_t n = std::min<std::size_t>(1 + run(random), pixels - data.size());
      data.insert(data.end(), n, static_cast<std::uint8_t>(random() % 4));
    }
    gif_fixtures::Picture picture;
    picture.screen_width = kWidth;
    picture.screen_height = kHeight;
    picture.global_map = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    picture.width = kWidth;
    picture.height = kHeight;
    picture.interlaced = interlaced;
    picture.raster = gif_fixtures::LzwData(2, gif_fixtures::EncodePixels(2, data, &random, 0.0005));
    const gif_fixtures::Bytes bytes = gif_fixtures::Build(picture);

    const test_support::GiflibImage theirs = test_support::DecodeWithGiflib(bytes);
    ASSERT_TRUE(theirs.decoded) << "giflib: " << theirs.error;
    ASSERT_EQ(theirs.rows.size(), std::size_t{kHeight});
    test_support::Pixels frame(kFramePixels, 0);
    for (const test_support::Row& row : theirs.rows) {
      const std::size_t first = std::size_t(row.y) * 640;
      std::copy_n(row.pixels.begin(), std::min<std::size_t>(kWidth, kFramePixels - first),
                  frame.begin() + static_cast<std::ptrdiff_t>(first));
    }
    const std::vector<std::string> want = RunsOf(frame);
    ASSERT_GT(want.size(), 100u) << "too few runs to show where a row went";

    TempDir dir;
    WriteFile(dir / "wide.gif", std::string(bytes.begin(), bytes.end()));
    const auto program = test_support::RunMaskgen({"wide.gif"}, dir.path());
    ASSERT_FALSE(program.timed_out);
    ASSERT_EQ(program.exit_status, 0) << program.err;
    EXPECT_EQ(program.err,
              "maskgen: wide.gif is 55000 \u00D7 7, wider than the frame: each row's end past "
              "column 640 wraps into the rows below it; for a mask that matches the picture, crop "
              "it: convert wide.gif -crop 640x480+0+0 +repage GIF87:wide640.gif\n");
    const std::string mask = ReadFile(dir / "wide.MSK");
    EXPECT_EQ(mask.substr(0, mask.find("{")),
              "// This Is the MAsk File of wide.gif\r\n// Nb of lines:" +
                  std::to_string(want.size()) + "\r\n");
    const std::vector<std::string> runs = Runs(mask);
    const auto differ = std::mismatch(runs.begin(), runs.end(), want.begin(), want.end());
    EXPECT_TRUE(differ.first == runs.end() && differ.second == want.end())
        << "run " << differ.first - runs.begin() << " of " << runs.size()
        << " differs: " << (differ.first == runs.end() ? "none" : *differ.first)
        << " where giflib's rows give " << (differ.second == want.end() ? "none" : *differ.second);
  }
}

// A picture larger than the frame in either direction gets one line on standard error with
// both sizes, what the frame does to it (a wider row wraps, a taller picture loses its bottom)
// and the command that crops it to a picture the mask matches, the names as the shell takes
// them back; the listing and the status stay as for any picture.
TEST(ProgramLargePictureTest, ALargerPictureSaysWhatBecomesOfItAndHowToCropIt) {
  const auto red = [](int, int) -> std::uint8_t { return 1; };
  struct Case {
    const char* name;
    int width;
    int height;
    std::string err;  // after "maskgen: NAME is W x H"
  };
  const std::string wraps = "each row's end past column 640 wraps into the rows below it";
  const std::string cut = "its rows from 480 on are cut";
  const std::string crop = "; for a mask that matches the picture, crop it: convert ";
  const std::string box = " -crop 640x480+0+0 +repage GIF87:";
  const Case kCases[] = {
      {"big.gif", 640, 480, ""},
      {"big.gif", 641, 1,
       ", wider than the frame: " + wraps + crop + "big.gif" + box + "big640.gif"},
      {"big.gif", 1, 481,
       ", taller than the frame: " + cut + crop + "big.gif" + box + "big640.gif"},
      {"big.gif", 800, 600,
       ", larger than the frame: " + wraps + ", and " + cut + crop + "big.gif" + box +
           "big640.gif"},
      {"big.gif", 65535, 1,
       ", wider than the frame: " + wraps + crop + "big.gif" + box + "big640.gif"},
      {"Big.GIF", 800, 600,
       ", larger than the frame: " + wraps + ", and " + cut + crop + "Big.GIF" + box +
           "Big640.gif"},
      {"it's a pic.gif", 641, 1,
       ", wider than the frame: " + wraps + crop + "'it'\\''s a pic.gif'" + box +
           "'it'\\''s a pic640.gif'"},
      {"-big.gif", 641, 1,
       ", wider than the frame: " + wraps + crop + "./-big.gif" + box + "./-big640.gif"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.width) + " x " +
                 std::to_string(c.height));
    TempDir dir;
    WriteFile(dir / c.name, Picture(c.width, c.height, false, red));
    const auto run = test_support::RunMaskgen({c.name}, dir.path());
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, c.err.empty()
                           ? ""
                           : "maskgen: " + std::string(c.name) + " is " + std::to_string(c.width) +
                                 " \u00D7 " + std::to_string(c.height) + c.err + "\n");
    const std::string stem = std::string(c.name).substr(0, std::string(c.name).size() - 4);
    EXPECT_EQ(ReadFile(dir / (stem + ".MSK")).rfind("// This Is the MAsk File of ", 0), 0u);
  }
}

}  // namespace
