// Decoding straight into an image against decoding through the RowSink: for every picture, the
// image that the decoder writes in place must hold exactly what the rows handed on one by one
// put into a zero image of the same layout, with the same result, whether the picture is
// plain or interlaced, shorter than the image, cut short, damaged, or holds more data than its
// rows. Pictures that do not fit the image go through the RowSink as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "maskgen/picture/lzw_decoder.h"
#include "maskgen/picture/lzw_in_place.h"
#include "support/gif_fixtures.h"
#include "support/laid_out_image.h"
#include "support/picture_harness.h"

namespace {

using gif_fixtures::Bytes;
using gif_fixtures::operator+;
using maskgen::GifResult;
using maskgen::InPlaceImage;
using picture_harness::ChunkedSource;
using picture_harness::Outcome;
using test_support::LaidOutImage;

int claims = 0;
void CountClaim() {
  ++claims;
}

struct Case {
  std::string name;
  std::uint16_t width;
  std::uint16_t height;
  bool interlaced;
  std::int32_t image_rows;
  Bytes data;  // sub-blocks and terminator, behind the code size byte of 8
  bool fits = true;
  std::int32_t offset = 0;
  std::int32_t image_width = 0;  // the picture's width when 0
};

// `pixels` as LZW codes of 8 bits with clear codes anywhere, cut into sub-blocks; without
// the end code and the rest of the codes from `cut_at` (a fraction of them) on.
Bytes Raster(const std::vector<std::uint8_t>& pixels, double clear_chance = 0.0,
             double cut_at = 1.0, int code_above_free_at = -1) {
  std::mt19937 random(17);
  std::vector<int> codes = gif_fixtures::EncodePixels(8, pixels, &random, clear_chance);
  if (cut_at < 1.0) codes.resize(static_cast<std::size_t>(codes.size() * cut_at));
  if (code_above_free_at >= 0) codes[static_cast<std::size_t>(code_above_free_at)] = 1000;
  return gif_fixtures::PackCodes(8, codes) + Bytes{0};
}

std::vector<std::uint8_t> RandomPixels(std::size_t count, int colours, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> colour(0, colours - 1);
  std::vector<std::uint8_t> pixels(count);
  for (auto& p : pixels) p = static_cast<std::uint8_t>(colour(random));
  return pixels;
}

// Runs of one colour from 1 to 5000 pixels: long strings, copied from earlier output.
std::vector<std::uint8_t> RunPixels(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> length(1, 5000);
  std::uniform_int_distribution<int> colour(0, 3);
  std::vector<std::uint8_t> pixels;
  while (pixels.size() < count) {
    pixels.insert(pixels.end(), static_cast<std::size_t>(length(random)),
                  static_cast<std::uint8_t>(colour(random)));
  }
  pixels.resize(count);
  return pixels;
}

struct Decoded {
  Outcome outcome;
  std::vector<std::uint8_t> pixels;
};

Decoded Decode(const Case& c, LaidOutImage* in_place) {
  maskgen::ImageInfo info;
  info.Width = c.width;
  info.Height = c.height;
  info.Flags = c.interlaced ? maskgen::kInterlaceMask : 0;
  LaidOutImage reference(c.image_width != 0 ? c.image_width : c.width, c.image_rows, 0);
  LaidOutImage& image = in_place != nullptr ? *in_place : reference;
  const InPlaceImage laid_out = image.Image(&CountClaim);
  picture_harness::Install();
  const maskgen::RowSink rows = image.Rows();
  ChunkedSource source(c.data, 4096);
  Decoded decoded;
  decoded.outcome = picture_harness::Run([&] {
    return maskgen::DecodeLzw(source, 8, info, c.offset, rows,
                              in_place != nullptr ? &laid_out : nullptr);
  });
  picture_harness::Uninstall();
  decoded.pixels = image.Pixels();
  return decoded;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const auto add = [&](std::string name, std::uint16_t width, std::uint16_t height, bool interlaced,
                       std::int32_t image_rows, Bytes data) {
    cases.push_back({std::move(name), width, height, interlaced, image_rows, std::move(data)});
  };
  const std::size_t frame = 640 * 480;
  add("plain, random pixels", 640, 480, false, 480, Raster(RandomPixels(frame, 256, 1)));
  add("plain, long runs", 640, 480, false, 480, Raster(RunPixels(frame, 2)));
  add("plain, clear codes anywhere", 640, 480, false, 480,
      Raster(RandomPixels(frame, 16, 3), 0.002));
  add("plain, shorter than the image", 640, 111, false, 480,
      Raster(RandomPixels(640 * 111, 256, 4)));
  // The rest of a long string is written in pieces of 16 that reach past its end: one colour
  // gives strings of 1, 2, 3 ... 376 pixels (70,876 in all), then one of 9, whose last piece
  // writes 15 bytes past the end of the data, inside the last row, which the end code leaves
  // unfinished.
  add("plain, the end code inside a row behind a long string", 640, 111, false, 480,
      Raster(std::vector<std::uint8_t>(70876 + 9, 1)));
  add("interlaced, the end code inside a row behind a long string", 640, 111, true, 480,
      Raster(std::vector<std::uint8_t>(70876 + 9, 1)));
  add("plain, data for more rows than the height", 640, 300, false, 480,
      Raster(RunPixels(640 * 900, 5)));
  add("plain, data for far more rows than the image", 640, 480, false, 480,
      Raster(RandomPixels(640 * 2000, 4, 6)));
  // 70,000 rows of 8: the row number passes 65535 and starts over at 0, inside the image.
  add("plain, the row number wraps", 8, 2, false, 16, Raster(RunPixels(8 * 70000, 7)));
  add("plain, the data ends inside a row", 640, 480, false, 480,
      Raster(RandomPixels(frame, 256, 8), 0.0, 0.37));
  add("plain, a code above the free code", 640, 480, false, 480,
      Raster(RandomPixels(frame, 256, 9), 0.0, 1.0, 300));
  add("plain, the end code before any pixel", 640, 480, false, 480,
      gif_fixtures::PackCodes(8, {256, 257}) + Bytes{0});
  add("interlaced, random pixels", 640, 480, true, 480, Raster(RandomPixels(frame, 256, 10)));
  add("interlaced, long runs", 640, 480, true, 480, Raster(RunPixels(frame, 11)));
  for (std::uint16_t height : {1, 2, 3, 4, 5, 7, 8, 9, 37}) {
    add("interlaced, " + std::to_string(height) + " rows", 640, height, true, 480,
        Raster(RandomPixels(640u * height, 256, 12 + height)));
  }
  add("interlaced, rows beyond the passes", 640, 37, true, 480,
      Raster(RandomPixels(640 * 42, 256, 60)));
  add("interlaced, rows beyond the passes past the image", 640, 480, true, 480,
      Raster(RunPixels(640 * 1500, 61)));
  add("interlaced, the data ends inside a pass", 640, 480, true, 480,
      Raster(RandomPixels(frame, 256, 62), 0.0, 0.61));
  add("interlaced, a code above the free code", 640, 200, true, 480,
      Raster(RandomPixels(640 * 200, 256, 63), 0.0, 1.0, 300));
  add("interlaced, narrow and tall", 16, 3000, true, 3000, Raster(RunPixels(16 * 3000, 64)));
  // Pictures that do not fit: they go through the RowSink, and the image holds the same.
  const auto add_unfit = [&](std::string name, std::uint16_t width, std::uint16_t height,
                             bool interlaced, std::int32_t offset) {
    add(std::move(name), width, height, interlaced, 480,
        Raster(RandomPixels(std::size_t{width} * height, 256, 70)));
    cases.back().fits = false;
    cases.back().offset = offset;
    cases.back().image_width = 640;
  };
  add_unfit("not the image's width", 320, 200, false, 0);
  add_unfit("drawn at an offset", 640, 100, false, 3);
  add_unfit("interlaced, taller than the image", 640, 481, true, 0);
  return cases;
}

TEST(LzwInPlace, TheImageHoldsWhatTheRowsHandedOnPutThere) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Decoded reference = Decode(c, nullptr);
    const std::int32_t image_width = c.image_width != 0 ? c.image_width : c.width;
    LaidOutImage image(image_width, c.image_rows);
    claims = 0;
    const Decoded in_place = Decode(c, &image);
    EXPECT_EQ(in_place.outcome, reference.outcome);
    EXPECT_EQ(claims, c.fits ? 1 : 0) << "decoded in place or not, as the picture fits";
    ASSERT_EQ(in_place.pixels.size(), reference.pixels.size());
    const auto differ =
        std::mismatch(in_place.pixels.begin(), in_place.pixels.end(), reference.pixels.begin());
    EXPECT_TRUE(differ.first == in_place.pixels.end())
        << "first difference at byte " << (differ.first - in_place.pixels.begin()) << " of "
        << in_place.pixels.size();
  }
}

}  // namespace
