// The run's own pieces: where the decoder's rows go in a run, and the palette the screen gets.
#include "maskgen/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "maskgen/frame/frame.h"
#include "maskgen/picture/gif_reader.h"
#include "support/gif_fixtures.h"
#include "support/picture_harness.h"

namespace {

using maskgen::GifResult;

TEST(Run, FrameRowsDrawIntoTheFrame) {
  maskgen::ResetFrame();
  gif_fixtures::Picture picture;
  picture.width = 700;  // a row wider than the frame carries on into the next
  picture.global_map = {255, 0, 0, 0, 0, 0};
  const std::vector<std::uint8_t> row(700, 3);
  picture.raster = gif_fixtures::LzwData(2, gif_fixtures::EncodePixels(2, row));
  picture_harness::ChunkedSource source(gif_fixtures::Build(picture), 1 << 20);
  EXPECT_EQ(maskgen::ReadGifStream(source, 5, maskgen::FrameRows()).result, GifResult::Decoded);
  const std::uint8_t* frame = maskgen::FrameBytes();
  EXPECT_EQ(std::count(frame, frame + maskgen::kFrameSize, 3), 700);
  EXPECT_EQ(frame[4], 0);
  EXPECT_EQ(frame[5], 3);
  EXPECT_EQ(frame[704], 3);
  EXPECT_EQ(frame[705], 0);
  maskgen::ResetFrame();
}

TEST(Run, TheScreenShowsColourZeroBlack) {
  maskgen::Palette picture;
  picture.fill(0x2A);
  const maskgen::Palette shown = maskgen::ScreenPalette(picture);
  EXPECT_EQ(std::count(shown.begin(), shown.begin() + 3, 0), 3);
  EXPECT_TRUE(
      std::all_of(shown.begin() + 3, shown.end(), [](std::uint8_t v) { return v == 0x2A; }));
}

}  // namespace
