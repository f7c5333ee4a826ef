// The LZW raster decoder on raw code streams: every fixture is written as its codes and
// packed by the test encoder, so a case reads as what the decoder is given.
#include "maskgen/picture/lzw_decoder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "support/gif_fixtures.h"
#include "support/picture_harness.h"

namespace {

using gif_fixtures::Bytes;
using gif_fixtures::InterlacedOrder;
using gif_fixtures::operator+;
using gif_fixtures::PackBits;
using gif_fixtures::PackCodes;
using gif_fixtures::SubBlocks;
using maskgen::GifResult;
using picture_harness::ChunkedSource;
using picture_harness::Outcome;
using picture_harness::RecordedRows;
using picture_harness::Recorder;
using Pixels = std::vector<std::uint8_t>;

struct Image {
  std::uint16_t width = 1;
  std::uint16_t height = 1;
  bool interlaced = false;
};

class LzwDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { picture_harness::Install(); }
  void TearDown() override { picture_harness::Uninstall(); }

  // Decodes raster data (sub-blocks, terminator included when wanted), read in chunks of
  // `chunk` bytes, ending or failing with `error_at_end` behind the last byte.
  static Outcome Decode(int min_code_size, const Bytes& data, Image image, int error_at_end = 0,
                        std::size_t chunk = 4096, std::int32_t offset = 0) {
    RecordedRows().clear();
    maskgen::ImageInfo info;
    info.Width = image.width;
    info.Height = image.height;
    info.Flags = image.interlaced ? 0x40 : 0;
    ChunkedSource source(data, chunk, error_at_end);
    return picture_harness::Run(
        [&] { return maskgen::DecodeLzw(source, min_code_size, info, offset, Recorder()); });
  }

  static std::vector<Pixels> RowPixels() {
    std::vector<Pixels> rows;
    for (const auto& row : RecordedRows()) rows.push_back(row.pixels);
    return rows;
  }
  static std::vector<int> RowNumbers() {
    std::vector<int> ys;
    for (const auto& row : RecordedRows()) ys.push_back(row.y);
    return ys;
  }
};

// Codes 0..n-1 of m = 8 as literals, between a clear and an end code: n rows of width 1.
std::vector<int> LiteralRows(int n) {
  std::vector<int> codes{256};
  for (int i = 0; i < n; ++i) codes.push_back(i % 256);
  codes.push_back(257);
  return codes;
}

TEST_F(LzwDecoderTest, ResultsAndRows) {
  struct Case {
    const char* name;
    int min_code_size;
    std::vector<int> codes;
    Image image;
    GifResult want;
    std::vector<Pixels> rows;
  };
  const Case cases[] = {
      {"end code only", 2, {4, 5}, {1, 1}, GifResult::Decoded, {}},
      {"one pixel", 2, {4, 1, 5}, {1, 1}, GifResult::Decoded, {{1}}},
      {"no clear code at the start", 2, {1, 2, 5}, {2, 1}, GifResult::Decoded, {{1, 2}}},
      {"string of a defined code", 2, {4, 1, 2, 6, 5}, {4, 1}, GifResult::Decoded, {{1, 2, 1, 2}}},
      {"free code after a code (KwKwK)",
       2,
       {4, 1, 6, 7, 5},
       {6, 1},
       GifResult::Decoded,
       {{1, 1, 1, 1, 1, 1}}},
      {"clear code in the middle of a row",
       2,
       {4, 1, 2, 4, 3, 0, 5},
       {4, 1},
       GifResult::Decoded,
       {{1, 2, 3, 0}}},
      // Codes 2 and 3 define 6 and 7, so 0 and the clear are 4 bits wide; after the clear the
      // codes are 3 bits again, or 3 and 2 would be misread.
      {"clear code resets the width",
       2,
       {4, 1, 2, 3, 0, 4, 3, 2, 5},
       {6, 1},
       GifResult::Decoded,
       {{1, 2, 3, 0, 3, 2}}},
      {"end code in the middle of a row", 2, {4, 1, 2, 5}, {4, 1}, GifResult::Decoded, {}},
      {"rows after the height", 2, {4, 1, 2, 3, 5}, {1, 1}, GifResult::Decoded, {{1}, {2}, {3}}},
      {"literals of code size 8", 8, {256, 255, 0, 257}, {2, 1}, GifResult::Decoded, {{255, 0}}},
      {"literals of code size 3", 3, {8, 7, 9}, {1, 1}, GifResult::Decoded, {{7}}},
      {"free code as the first code", 2, {4, 6}, {1, 1}, GifResult::FreeCodeFirst, {}},
      {"free code first after a clear",
       2,
       {4, 1, 2, 4, 6},
       {2, 1},
       GifResult::FreeCodeFirst,
       {{1, 2}}},
      {"code one above the free code", 2, {4, 1, 7}, {1, 1}, GifResult::CodeAboveFree, {{1}}},
      {"code above free as the first code", 2, {7}, {1, 1}, GifResult::CodeAboveFree, {}},
      {"rows before a bad code stay",
       2,
       {4, 1, 2, 3, 9},
       {2, 1},
       GifResult::CodeAboveFree,
       {{1, 2}}},
      {"width 0 decodes but hands nothing on", 2, {4, 1, 2, 3, 5}, {0, 1}, GifResult::Decoded, {}},
      {"width 0 still checks the codes", 2, {4, 1, 7}, {0, 1}, GifResult::CodeAboveFree, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes data = PackCodes(c.min_code_size, c.codes) + Bytes{0};
    EXPECT_EQ(Decode(c.min_code_size, data, c.image), Outcome::Returned(c.want));
    EXPECT_EQ(RowPixels(), c.rows);
  }
}

TEST_F(LzwDecoderTest, CodeSizeOutside2To8IsRefusedBeforeAnythingIsRead) {
  for (int m : {0, 1, 9, 12, 255}) {
    SCOPED_TRACE(m);
    // Reading anything here would meet the read error.
    EXPECT_EQ(Decode(m, {}, {1, 1}, EIO), Outcome::Returned(GifResult::BadCodeSize));
  }
  for (int m = 2; m <= 8; ++m) {
    SCOPED_TRACE(m);
    const int clear = 1 << m;
    EXPECT_EQ(Decode(m, PackCodes(m, {clear, clear - 1, clear + 1}) + Bytes{0}, {1, 1}),
              Outcome::Returned(GifResult::Decoded));
    EXPECT_EQ(RowPixels(), (std::vector<Pixels>{{static_cast<std::uint8_t>(clear - 1)}}));
  }
}

TEST_F(LzwDecoderTest, TheDataRunningOut) {
  struct Case {
    const char* name;
    Bytes data;
    int error_at_end;
    Outcome want;
    maskgen::CodeSite site;
  };
  const Bytes codes = PackCodes(2, {4, 1, 2, 3});  // one sub-block, no end code
  const Case cases[] = {
      {"zero length byte before the end code",
       codes + Bytes{0},
       0,
       Outcome::Returned(GifResult::DataEnded),
       {}},
      {"sub-block shorter than its length byte",
       Bytes{5, 0x4C},
       0,
       Outcome::Returned(GifResult::DataEnded),
       {}},
      {"end code inside a sub-block cut short",
       Bytes{3, 0x4C, 0x01},
       0,
       Outcome::Returned(GifResult::DataEnded),
       {}},
      {"file ends at the first length byte",
       {},
       0,
       Outcome::Stopped(100),
       maskgen::kSiteRasterLength},
      {"file ends at a later length byte", codes, 0, Outcome::Stopped(100),
       maskgen::kSiteRasterLength},
      {"read error at a length byte", codes, EIO, Outcome::Stopped(162),
       maskgen::kSiteRasterLength},
      {"read error inside a sub-block", Bytes{5, 0x4C}, EIO, Outcome::Stopped(162),
       maskgen::kSiteRasterData},
      {"read error of another kind", Bytes{5}, EACCES, Outcome::Stopped(5),
       maskgen::kSiteRasterData},
      // The sub-block that holds the end code is the last thing read.
      {"nothing read behind the end code",
       Bytes{2, 0x4C, 0x01},
       EIO,
       Outcome::Returned(GifResult::Decoded),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome want = c.want;
    want.site = c.site;
    EXPECT_EQ(Decode(2, c.data, {2, 1}, c.error_at_end), want);
  }
  // The partial row is dropped, complete rows stay (the padding bits read as one more 0).
  EXPECT_EQ(Decode(2, codes + Bytes{0}, {3, 1}), Outcome::Returned(GifResult::DataEnded));
  EXPECT_EQ(RowPixels(), (std::vector<Pixels>{{1, 2, 3}}));
}

TEST_F(LzwDecoderTest, CodesStraddleSubBlocksAndReads) {
  std::mt19937 random(7);
  Pixels pixels(3000);
  for (auto& p : pixels) p = static_cast<std::uint8_t>(random() % 256);
  const auto codes = gif_fixtures::EncodePixels(8, pixels, &random, 0.002);
  for (int sub_block : {1, 2, 3, 254, 255}) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{100000}}) {
      SCOPED_TRACE(testing::Message() << "sub-blocks of " << sub_block << ", reads of " << chunk);
      const Bytes data = PackCodes(8, codes, sub_block) + Bytes{0};
      EXPECT_EQ(Decode(8, data, {3000, 1}, EIO, chunk), Outcome::Returned(GifResult::Decoded));
      EXPECT_EQ(RowPixels(), std::vector<Pixels>{pixels});
    }
  }
}

// With m = 8, literal j (from 0) is read after j - 1 codes were defined, so the free code is
// 257 + j: 9 bits up to literal 254, 10 from 255 (code 511 defined), 11 from 767 (1023), 12
// from 1791 (2047). Literal 3838 defines code 4095, the last; nothing more until a clear.
TEST_F(LzwDecoderTest, WidthGrowsAfter511_1023_2047AndTheTableFreezesAt4096) {
  std::vector<gif_fixtures::WideCode> codes{{256, 9}};
  Pixels want;
  const int literals = 5000;
  for (int j = 0; j < literals; ++j) {
    const int width = j < 255 ? 9 : j < 767 ? 10 : j < 1791 ? 11 : 12;
    codes.push_back({j % 256, width});
    want.push_back(static_cast<std::uint8_t>(j % 256));
  }
  codes.push_back({4095, 12});  // literal 3837 followed by the first pixel of literal 3838
  want.push_back(3837 % 256);
  want.push_back(3838 % 256);
  codes.push_back({256, 12});  // a clear code puts the width back to 9
  codes.push_back({7, 9});
  want.push_back(7);
  codes.push_back({257, 9});
  const Bytes data = SubBlocks(PackBits(codes)) + Bytes{0};
  const Image image{static_cast<std::uint16_t>(want.size()), 1, false};
  EXPECT_EQ(Decode(8, data, image), Outcome::Returned(GifResult::Decoded));
  EXPECT_EQ(RowPixels(), std::vector<Pixels>{want});
}

TEST_F(LzwDecoderTest, RowOrder) {
  struct Case {
    const char* name;
    std::uint16_t height;
    bool interlaced;
    int rows_in_data;
    std::vector<int> want;
  };
  auto with = [](std::vector<int> ys, std::initializer_list<int> more) {
    ys.insert(ys.end(), more);
    return ys;
  };
  const Case cases[] = {
      {"interlaced, height 1", 1, true, 1, {0}},
      {"interlaced, height 2", 2, true, 2, {0, 1}},
      {"interlaced, height 3", 3, true, 3, {0, 2, 1}},
      {"interlaced, height 5", 5, true, 5, {0, 4, 2, 1, 3}},
      {"interlaced, height 9", 9, true, 9, {0, 8, 4, 2, 6, 1, 3, 5, 7}},
      {"interlaced, height 480", 480, true, 480, InterlacedOrder(480)},
      {"interlaced, one row more than the height", 5, true, 6, {0, 4, 2, 1, 3, 0}},
      {"interlaced, three rows more than the height", 3, true, 6, {0, 2, 1, 0, 0, 0}},
      {"interlaced, height 0", 0, true, 3, {0, 0, 0}},
      {"not interlaced", 3, false, 3, {0, 1, 2}},
      {"not interlaced, two rows more than the height", 3, false, 5, {0, 1, 2, 3, 4}},
      {"not interlaced, height 0", 0, false, 2, {0, 1}},
      {"interlaced, height 480, one more", 480, true, 481, with(InterlacedOrder(480), {0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes data = PackCodes(8, LiteralRows(c.rows_in_data)) + Bytes{0};
    EXPECT_EQ(Decode(8, data, {1, c.height, c.interlaced}), Outcome::Returned(GifResult::Decoded));
    EXPECT_EQ(RowNumbers(), c.want);
    // The rows come out in the order of the data.
    for (std::size_t i = 0; i < RecordedRows().size(); ++i) {
      ASSERT_EQ(RecordedRows()[i].pixels, Pixels{static_cast<std::uint8_t>(i % 256)});
    }
  }
  const auto order = InterlacedOrder(480);
  EXPECT_EQ(order[59], 472);
  EXPECT_EQ(order[60], 4);
  EXPECT_EQ(order[119], 476);
  EXPECT_EQ(order[120], 2);
  EXPECT_EQ(order[239], 478);
  EXPECT_EQ(order[240], 1);
  EXPECT_EQ(order[479], 479);
}

TEST_F(LzwDecoderTest, RowNumberIsASixteenBitCounter) {
  const Pixels zeros(65537, 0);
  const Bytes plain = PackCodes(2, gif_fixtures::EncodePixels(2, zeros)) + Bytes{0};
  EXPECT_EQ(Decode(2, plain, {1, 1, false}), Outcome::Returned(GifResult::Decoded));
  const auto ys = RowNumbers();
  ASSERT_EQ(ys.size(), 65537u);
  EXPECT_EQ(ys[65535], 65535);
  EXPECT_EQ(ys[65536], 0);

  // Interlaced and 65535 rows high: 65528 + 8 wraps to 0, which is still inside pass 0.
  const Pixels rows(8193, 0);
  const Bytes interlaced = PackCodes(2, gif_fixtures::EncodePixels(2, rows)) + Bytes{0};
  EXPECT_EQ(Decode(2, interlaced, {1, 65535, true}), Outcome::Returned(GifResult::Decoded));
  const auto iys = RowNumbers();
  ASSERT_EQ(iys.size(), 8193u);
  EXPECT_EQ(iys[8191], 65528);
  EXPECT_EQ(iys[8192], 0);
}

// A width of 0 hands nothing on however much the data holds: here some 2.2 billion pixels,
// from under a megabyte of codes (each code 4095 stands for 4091 pixels), more than a 32-bit
// count of decoded pixels holds.
TEST_F(LzwDecoderTest, WidthZeroTakesDataOfAnyLength) {
  std::vector<int> codes{4, 0};
  for (int c = 6; c <= 4095; ++c) codes.push_back(c);  // each the one just prepared: 0...0
  codes.insert(codes.end(), 540000, 4095);
  codes.push_back(5);
  const Bytes data = PackCodes(2, codes) + Bytes{0};
  EXPECT_EQ(Decode(2, data, {0, 1}), Outcome::Returned(GifResult::Decoded));
  EXPECT_TRUE(RecordedRows().empty());
}

// Far more data than the picture's size: the decoded pixels pass through the decoder's
// buffer many times over, and strings are copied from output that has been moved since, or
// that is gone. With no clear code the table freezes early, so most later codes stand for
// long strings written long before; with clear codes now and then, codes are defined all the
// time, also just before the output moves.
TEST_F(LzwDecoderTest, LongStringsInDataFarBeyondThePicture) {
  std::mt19937 random(11);
  Pixels block(97);
  for (auto& p : block) p = static_cast<std::uint8_t>(random() % 4);
  Pixels pixels;
  for (int i = 0; i < 6000; ++i) pixels.insert(pixels.end(), block.begin(), block.end());
  constexpr std::uint16_t kWidth = 1000;
  for (double clear_chance : {0.0, 0.0005}) {
    SCOPED_TRACE(clear_chance);
    const auto codes = gif_fixtures::EncodePixels(2, pixels, &random, clear_chance);
    EXPECT_EQ(Decode(2, PackCodes(2, codes) + Bytes{0}, {kWidth, 2}),
              Outcome::Returned(GifResult::Decoded));
    const auto rows = RowPixels();
    ASSERT_EQ(rows.size(), pixels.size() / kWidth);
    for (std::size_t y = 0; y < rows.size(); ++y) {
      ASSERT_TRUE(std::equal(rows[y].begin(), rows[y].end(), pixels.begin() + y * kWidth))
          << "row " << y;
    }
    EXPECT_EQ(RowNumbers().back(), static_cast<int>(rows.size()) - 1);
  }
}

// A picture larger than the decoder's buffer, so the output must move down when it reaches
// the move limit (a frame's worth of room behind the kept history, 32 KB + 320 KB here).
// The codes of a group are checked against the limit together, so a clear code can come
// when the output has just passed the limit; the move must still happen before more output.
// Behind the clear, each pixel is a literal followed by a clear code, on past the picture by
// more than the buffer's spare room: each pair stops the loop over codes at once, so only the
// move after a clear keeps the output inside the buffer. The strings before the crossing
// are shifted by one to seven two-pixel codes, so the clear falls at every place of a group.
TEST_F(LzwDecoderTest, ClearCodeJustPastTheMoveLimit) {
  constexpr std::uint16_t kWidth = 1000;
  constexpr std::uint16_t kHeight = 400;
  constexpr std::size_t kMoveLimit = 32 * 1024 + 320 * 1024;
  constexpr std::size_t kPastThePicture = 40000;
  const auto pixel_at = [](std::size_t i) { return static_cast<std::uint8_t>(i * 7 % 251); };
  for (int pairs = 0; pairs < 8; ++pairs) {
    SCOPED_TRACE(testing::Message() << pairs << " two-pixel codes first");
    std::vector<int> codes{256, 1, 2};
    Pixels want{1, 2};
    for (int i = 0; i < pairs; ++i) {
      codes.push_back(258);  // the string 1 2
      want.insert(want.end(), {1, 2});
    }
    // Literals up to the limit, then the clear.
    while (want.size() < kMoveLimit) {
      want.push_back(pixel_at(want.size()));
      codes.push_back(want.back());
    }
    codes.push_back(256);
    while (want.size() < std::size_t{kWidth} * kHeight + kPastThePicture) {
      want.push_back(pixel_at(want.size()));
      codes.push_back(want.back());
      codes.push_back(256);
    }
    codes.push_back(257);
    EXPECT_EQ(Decode(8, PackCodes(8, codes) + Bytes{0}, {kWidth, kHeight}),
              Outcome::Returned(GifResult::Decoded));
    const auto rows = RowPixels();
    ASSERT_EQ(rows.size(), want.size() / kWidth);
    for (std::size_t y = 0; y < rows.size(); ++y) {
      ASSERT_TRUE(std::equal(rows[y].begin(), rows[y].end(), want.begin() + y * kWidth))
          << "row " << y;
    }
  }
}

// Every row finished before a sub-block is read is handed on before that read, so a read that
// fails (the failure stop) or finds the data ended leaves exactly those rows behind. Codes of
// 9 bits in sub-blocks of 13 bytes: the first holds the clear code and 10 literals (rows 0
// and 1 and half of row 2, decoded in one group of the loop over codes), the second 8 more
// (the rest of row 2, row 3 and half of row 4).
TEST_F(LzwDecoderTest, RowsFinishedBeforeAFailingReadAreHandedOn) {
  std::vector<int> codes{256};
  for (int i = 10; i < 28; ++i) codes.push_back(i);
  const Bytes both = PackCodes(8, codes, 13);
  ASSERT_EQ(both.size(), 2u + 13 + 9);
  const Bytes first(both.begin(), both.begin() + 14);
  const std::vector<Pixels> two_rows{{10, 11, 12, 13}, {14, 15, 16, 17}};
  const std::vector<Pixels> four_rows{
      {10, 11, 12, 13}, {14, 15, 16, 17}, {18, 19, 20, 21}, {22, 23, 24, 25}};
  struct Case {
    const char* name;
    Bytes data;
    int error_at_end;
    Outcome want;
    maskgen::CodeSite site;
    std::vector<Pixels> rows;
  };
  const Case cases[] = {
      {"read error at the next length byte", first, EIO, Outcome::Stopped(162),
       maskgen::kSiteRasterLength, two_rows},
      {"file ends at the next length byte", first, 0, Outcome::Stopped(100),
       maskgen::kSiteRasterLength, two_rows},
      {"read error inside the next sub-block", first + Bytes{200, 1, 2}, EIO, Outcome::Stopped(162),
       maskgen::kSiteRasterData, two_rows},
      {"zero length byte next",
       first + Bytes{0},
       0,
       Outcome::Returned(GifResult::DataEnded),
       {},
       two_rows},
      {"read error behind the second sub-block", both, EIO, Outcome::Stopped(162),
       maskgen::kSiteRasterLength, four_rows},
      {"third sub-block shorter than its length byte",
       both + Bytes{9, 1},
       0,
       Outcome::Returned(GifResult::DataEnded),
       {},
       four_rows},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome want = c.want;
    want.site = c.site;
    EXPECT_EQ(Decode(8, c.data, {4, 8}, c.error_at_end), want);
    EXPECT_EQ(RowPixels(), c.rows);
  }
}

TEST_F(LzwDecoderTest, WideRowsAndTheOffsetPassThrough) {
  std::mt19937 random(3);
  Pixels row(40000);
  for (auto& p : row) p = static_cast<std::uint8_t>(random() % 16);
  const Bytes data = PackCodes(4, gif_fixtures::EncodePixels(4, row)) + Bytes{0};
  EXPECT_EQ(Decode(4, data, {40000, 1}, 0, 4096, 123456), Outcome::Returned(GifResult::Decoded));
  ASSERT_EQ(RecordedRows().size(), 1u);
  EXPECT_EQ(RecordedRows()[0].pixels, row);
  EXPECT_EQ(RecordedRows()[0].offset, 123456);

  // The widest rows, several of them, with long strings and clear codes among them.
  Pixels rows(3 * 65535);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i] = static_cast<std::uint8_t>(i % 7000 < 5000 ? 9 : random() % 256);
  }
  const Bytes widest =
      PackCodes(8, gif_fixtures::EncodePixels(8, rows, &random, 0.0005)) + Bytes{0};
  EXPECT_EQ(Decode(8, widest, {65535, 3}), Outcome::Returned(GifResult::Decoded));
  ASSERT_EQ(RecordedRows().size(), 3u);
  for (std::size_t y = 0; y < 3; ++y) {
    EXPECT_TRUE(std::equal(rows.begin() + y * 65535, rows.begin() + (y + 1) * 65535,
                           RecordedRows()[y].pixels.begin()))
        << "row " << y;
  }
}

}  // namespace
