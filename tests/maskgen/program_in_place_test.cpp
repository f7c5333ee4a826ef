// Pictures exactly as wide as the frame, which the built program decodes straight into it:
// where the data ends inside a row, that unfinished row and every row not reached are
// background in the mask, whatever the decoder wrote past the data's end while it worked.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/gif_fixtures.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

constexpr int kWidth = 640;
constexpr int kHeight = 111;
constexpr std::size_t kFramePixels = 640 * 480;

// One colour gives strings of 1, 2, 3 ... 376 pixels (70,876 in all), then one of 9: the
// decoder copies the last string in pieces of 16, the last of them reaching 15 bytes past the
// data's end, inside the row the end code leaves unfinished.
constexpr std::size_t kDrawn = 70876 + 9;

std::string Picture(bool interlaced) {
  const std::vector<std::uint8_t> pixels(kDrawn, 1);
  gif_fixtures::Picture picture;
  picture.screen_width = kWidth;
  picture.screen_height = kHeight;
  picture.global_map = gif_fixtures::Bytes(3 * 256, 0);
  picture.global_map[3] = 255;  // colour 1 red, the background colour 0 black
  picture.width = kWidth;
  picture.height = kHeight;
  picture.interlaced = interlaced;
  picture.raster = gif_fixtures::LzwData(8, gif_fixtures::EncodePixels(8, pixels));
  const gif_fixtures::Bytes bytes = gif_fixtures::Build(picture);
  return std::string(bytes.begin(), bytes.end());
}

// The frame the picture leaves: its whole rows of data, each in its own row of the frame;
// every other pixel, the unfinished row's too, the background.
std::vector<std::uint8_t> Frame(bool interlaced) {
  std::vector<int> rows;
  if (interlaced) {
    rows = gif_fixtures::InterlacedOrder(kHeight);
  } else {
    for (int y = 0; y < kHeight; ++y) rows.push_back(y);
  }
  std::vector<std::uint8_t> frame(kFramePixels, 0);
  for (std::size_t i = 0; i < kDrawn / kWidth * kWidth; ++i) {
    frame[static_cast<std::size_t>(rows[i / kWidth]) * kWidth + i % kWidth] = 1;
  }
  return frame;
}

// The runs of the background, "start, length" each, as the mask file lists them.
std::vector<std::string> RunsOf(const std::vector<std::uint8_t>& frame) {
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

// The mask file's run lines.
std::vector<std::string> Runs(const std::string& mask) {
  std::vector<std::string> runs;
  for (std::size_t at = mask.find("{  "); at != std::string::npos;
       at = mask.find("\r\n  ", at + 1)) {
    const std::size_t start = mask.find_first_of("0123456789", at);
    const std::size_t end = mask.find(",\r\n", start);
    if (start == std::string::npos || end == std::string::npos) break;
    runs.push_back(mask.substr(start, end - start));
  }
  return runs;
}

TEST(ProgramInPlaceTest, TheRowTheDataEndsInIsBackground) {
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "row by row");
    TempDir dir;
    WriteFile(dir / "pic.gif", Picture(interlaced));
    const auto run = test_support::RunMaskgen({"pic.gif"}, dir.path());
    ASSERT_FALSE(run.timed_out);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(Runs(ReadFile(dir / "pic.MSK")), RunsOf(Frame(interlaced)));
  }
}

}  // namespace
