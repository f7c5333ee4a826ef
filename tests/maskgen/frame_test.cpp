// The frame: linear offsets y * 640 + x, rows that carry on into the next rows, and nothing
// changed at offset 307,200 or beyond.
#include "maskgen/frame/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { maskgen::ResetFrame(); }
  void TearDown() override { maskgen::ResetFrame(); }

  static Bytes Frame() { return Bytes(maskgen::FrameBytes(), maskgen::FrameBytes() + kSize); }
  static constexpr std::size_t kSize = maskgen::kFrameSize;
};

// Never 0, so every byte written shows in a cleared frame.
Bytes Pattern(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(1 + i % 251);
  return bytes;
}

TEST_F(FrameTest, PutRowWritesCountBytesFromItsLinearOffset) {
  struct Case {
    const char* name;
    std::uint16_t y;
    std::uint16_t count;
    std::int32_t offset;
    std::size_t first;    // linear offset of the first byte
    std::size_t written;  // how many of the count land inside the frame
  };
  const Case cases[] = {
      {"640 bytes at row 102: offsets 65,280 to 65,919", 102, 640, 0, 65280, 640},
      {"1 byte at offset 0", 0, 1, 0, 0, 1},
      {"3 bytes at offsets 65,534 to 65,536", 102, 3, 254, 65534, 3},
      {"5 bytes at offsets 131,070 to 131,074", 204, 5, 510, 131070, 5},
      {"641 bytes from row 409 into row 410", 409, 641, 0, 261760, 641},
      {"count 0 writes nothing", 5, 0, 0, 3200, 0},
      {"700 bytes at row 10 carry on into row 11", 10, 700, 0, 6400, 700},
      {"700 bytes at row 479: the 60 beyond the frame are lost", 479, 700, 0, 306560, 640},
      {"an offset carries on into later rows", 3, 10, 1000, 2920, 10},
      {"an offset reaching the end of the frame", 0, 10, 307195, 307195, 5},
      {"row 480 changes nothing", 480, 640, 0, 0, 0},
      {"row 65535 changes nothing", 65535, 65535, 0, 0, 0},
      {"a row of 65,535 bytes from row 0", 0, 65535, 0, 0, 65535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    maskgen::ResetFrame();
    const Bytes row = Pattern(c.count);
    maskgen::PutRow(row.data(), c.y, c.count, c.offset);
    Bytes want(kSize, 0);
    std::copy_n(row.begin(), c.written, want.begin() + static_cast<std::ptrdiff_t>(c.first));
    EXPECT_EQ(Frame(), want);
  }
  // Row 102 seen through the pixels: column 255 is offset 65,535, column 256 offset 65,536.
  maskgen::ResetFrame();
  const Bytes row = Pattern(640);
  maskgen::PutRow(row.data(), 102, 640, 0);
  EXPECT_EQ(maskgen::GetPixel(255, 102), row[255]);
  EXPECT_EQ(maskgen::GetPixel(256, 102), row[256]);
  EXPECT_EQ(maskgen::GetPixel(639, 102), row[639]);
  EXPECT_EQ(maskgen::GetPixel(0, 103), 0);
}

TEST_F(FrameTest, PixelsAtTheirLinearOffsets) {
  std::uint8_t* frame = maskgen::FrameBytes();
  maskgen::PutPixel(639, 479, 0xA5);
  EXPECT_EQ(frame[307199], 0xA5);
  EXPECT_EQ(maskgen::GetPixel(639, 479), 0xA5);

  frame[65535] = 7;
  frame[65536] = 9;
  EXPECT_EQ(maskgen::GetPixel(255, 102), 7);
  EXPECT_EQ(maskgen::GetPixel(256, 102), 9);

  // x of 640 or more addresses a later row.
  maskgen::PutPixel(640, 0, 0x11);
  EXPECT_EQ(frame[640], 0x11);
  EXPECT_EQ(maskgen::GetPixel(0, 1), 0x11);
  maskgen::PutPixel(1300, 2, 0x22);
  EXPECT_EQ(maskgen::GetPixel(20, 4), 0x22);

  // Offsets of 307,200 and beyond change nothing.
  const Bytes before = Frame();
  maskgen::PutPixel(0, 480, 0x33);
  maskgen::PutPixel(640, 479, 0x33);
  maskgen::PutPixel(639, 100000, 0x33);
  EXPECT_EQ(Frame(), before);
}

}  // namespace
