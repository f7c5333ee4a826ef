// The screen: switching to the picture clears the frame, and the palette is loaded whole.
#include "maskgen/screen/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "maskgen/frame/frame.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Never 0, so every byte written shows in a cleared frame.
Bytes Pattern(std::size_t count) {
  Bytes bytes(count);
  // The values run from 1 to 251 and then start over: i = 250 gives 251 and i = 251 gives 1, so
  // the cast loses nothing.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(1 + i % 251);
  return bytes;
}

// Notes what the screen tells it.
class RecordingDisplay final : public maskgen::Display {
 public:
  void ShowMode(bool graphics) override { modes.push_back(graphics); }
  maskgen::DisplayEvent PollEvent() override { return maskgen::DisplayEvent::None; }
  bool PictureOnView() const override { return false; }
  void ShowNextStep(maskgen::NextStep) override {}
  // The frame is kept as a pointer so that a test can compare addresses, while the palette is
  // copied and stays readable whatever the caller does with its own afterwards.
  void ShowFrame(const std::uint8_t* frame, const std::uint8_t* palette) override {
    shown_frame = frame;
    shown_palette = Bytes(palette, palette + maskgen::kPaletteBytes);
  }
  std::vector<bool> modes;
  const std::uint8_t* shown_frame = nullptr;
  Bytes shown_palette;
};

class ScreenTest : public ::testing::Test {
 protected:
  // The frame is reached through free functions and outlives a fixture, so it is reset on both
  // sides of a test. Switching on here also records the first true in the display's list of modes.
  void SetUp() override {
    maskgen::ResetFrame();
    screen_.SetGraphicsMode(true);
  }
  void TearDown() override { maskgen::ResetFrame(); }

  static Bytes Frame() { return Bytes(maskgen::FrameBytes(), maskgen::FrameBytes() + kSize); }
  static constexpr std::size_t kSize = maskgen::kFrameSize;

  // Members are initialised in the order declared, so the display must stand before the screen
  // that is given it.
  RecordingDisplay display_;
  maskgen::Screen screen_{display_};
};

TEST_F(ScreenTest, SwitchingOnClearsTheFrameEachTime) {
  EXPECT_TRUE(std::all_of(maskgen::FrameBytes(), maskgen::FrameBytes() + kSize,
                          [](std::uint8_t b) { return b == 0; }));
  // At 640 bytes to a line, each row runs on over many lines: the one at y = 102 starts at byte
  // 65280 and ends past 130560, where y = 204 starts. The five together mark nearly the whole
  // frame.
  const Bytes row = Pattern(65535);
  for (std::uint16_t y : {0, 102, 204, 307, 409}) maskgen::PutRow(row.data(), y, 65535, 0);
  ASSERT_NE(Frame(), Bytes(kSize, 0));
  screen_.SetGraphicsMode(false);
  EXPECT_FALSE(screen_.GraphicsModeOn());
  screen_.SetGraphicsMode(true);
  EXPECT_TRUE(screen_.GraphicsModeOn());
  EXPECT_EQ(Frame(), Bytes(kSize, 0));
  EXPECT_EQ(maskgen::GetPixel(639, 479), 0);
  maskgen::PutPixel(3, 3, 1);
  screen_.SetGraphicsMode(true);  // already on: cleared again
  EXPECT_EQ(maskgen::GetPixel(3, 3), 0);
  // The first entry comes from SetUp and the last from switching on while already on, which must
  // reach the display too.
  EXPECT_EQ(display_.modes, (std::vector<bool>{true, false, true, true}));
}

TEST_F(ScreenTest, SetPaletteLoadsAllEntriesAndShowsTheFrameInThem) {
  maskgen::Palette table;
  std::iota(table.begin(), table.end(), std::uint8_t{0});
  // The byte counter wraps after 255, and the mask brings each level into the 6-bit range 0 to 63,
  // so 64 becomes 0.
  for (auto& level : table) level &= 63;
  std::fill_n(table.begin(), 3, 0);                   // entry 0 black
  std::fill_n(table.end() - 3, 3, std::uint8_t{63});  // entry 255 white
  const maskgen::Palette copy = table;
  screen_.SetPalette(table);
  EXPECT_EQ(screen_.palette(), table);
  EXPECT_EQ(display_.shown_palette, Bytes(table.begin(), table.end()));
  EXPECT_EQ(display_.shown_frame, maskgen::FrameWithRoom());
  EXPECT_EQ(table, copy);
  EXPECT_EQ(Frame(), Bytes(kSize, 0));  // loading the palette leaves the frame alone
}

}  // namespace
