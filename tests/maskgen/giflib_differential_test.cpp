// Our picture loader against giflib, an independent decoder: on every GIF87 picture of the
// shared corpus that giflib decodes without error, and on generated GIF87a pictures, the rows
// we hand on must be giflib's, row for row and in the same order, and the palette must be
// giflib's colour maps at 6 bits. Rows that we hand on behind the image's last row (data
// that holds more rows than the height) are beyond what giflib reads and are not compared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "maskgen/picture/byte_source.h"
#include "maskgen/picture/gif_reader.h"
#include "maskgen/process/text_file.h"
#include "support/corpus.h"
#include "support/gif_fixtures.h"
#include "support/giflib_decoder.h"
#include "support/laid_out_image.h"
#include "support/picture_harness.h"

namespace {

using gif_fixtures::Bytes;
using maskgen::GifResult;
using picture_harness::Outcome;
using picture_harness::RecordedRows;
using test_support::DecodeWithGiflib;
using test_support::GiflibImage;
using test_support::Pixels;
using test_support::Row;

struct OurImage {
  Outcome outcome;
  std::vector<Row> rows;
  Bytes palette;
  // Decoded again straight into an image of the picture's own size, as maskgen decodes a
  // picture of the frame's width into the frame, and what the rows above put in such an image.
  Outcome in_place_outcome;
  Pixels in_place;
  Pixels from_rows;
};

OurImage DecodeWithOurs(const Bytes& bytes) {
  picture_harness::Install();
  maskgen::MemorySource source(bytes);
  OurImage image;
  maskgen::GifReading reading;
  image.outcome = picture_harness::Run([&] {
    reading = maskgen::ReadGifStream(source, 0, picture_harness::Recorder());
    return reading.result;
  });
  for (const auto& row : RecordedRows()) image.rows.push_back({row.y, row.pixels});
  image.palette.assign(reading.palette.begin(), reading.palette.end());

  const std::int32_t width = reading.width;
  const std::int32_t height = std::max<std::int32_t>(reading.height, 1);
  test_support::LaidOutImage from_rows(width, height, 0);
  const maskgen::RowSink into_image = from_rows.Rows();
  for (const auto& row : image.rows) {
    into_image.put(into_image.to, row.pixels.data(), row.y,
                   static_cast<std::uint16_t>(row.pixels.size()), 0);
  }
  image.from_rows = from_rows.Pixels();
  test_support::LaidOutImage in_place(width, height);
  const maskgen::InPlaceImage laid_out = in_place.Image();
  const maskgen::RowSink rows_in_place = in_place.Rows();
  maskgen::MemorySource again(bytes);
  image.in_place_outcome = picture_harness::Run(
      [&] { return maskgen::ReadGifStream(again, 0, rows_in_place, &laid_out).result; });
  image.in_place = in_place.Pixels();
  picture_harness::Uninstall();
  return image;
}

// The first rows we hand on are giflib's rows; anything behind them is extra data.
void ExpectSameImage(const OurImage& ours, const GiflibImage& theirs) {
  ASSERT_GE(ours.rows.size(), theirs.rows.size())
      << "we hand on fewer rows than giflib decodes; our outcome: "
      << testing::PrintToString(ours.outcome);
  for (std::size_t i = 0; i < theirs.rows.size(); ++i) {
    ASSERT_EQ(ours.rows[i].y, theirs.rows[i].y) << "row " << i << " of the data";
    ASSERT_TRUE(ours.rows[i].pixels == theirs.rows[i].pixels) << "row " << i << " of the data";
  }
  EXPECT_EQ(ours.palette, theirs.palette);
  EXPECT_EQ(ours.in_place_outcome, ours.outcome);
  EXPECT_TRUE(ours.in_place == ours.from_rows)
      << "decoded in place, the image differs from what the rows put there";
}

Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class GiflibDifferentialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A rejected picture's message goes nowhere.
    null_fd_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    maskgen::StandardOutput().Attach(null_fd_);
  }
  void TearDown() override {
    maskgen::StandardOutput().Discard();
    ::close(null_fd_);
    maskgen::ForgetStopFiles();
  }
  int null_fd_ = -1;
};

TEST_F(GiflibDifferentialTest, CorpusPictures) {
  const auto found = test_support::SharedCorpus("the corpus comparison with giflib");
  if (!found) return;
  const std::filesystem::path& corpus = *found;
  std::vector<std::filesystem::path> pictures;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (entry.is_regular_file()) pictures.push_back(entry.path());
  }
  std::sort(pictures.begin(), pictures.end());
  // Pictures on which giflib is more lenient than the loader's own rules; each must come to
  // the loader's outcome instead.
  struct Departure {
    const char* file;
    GifResult ours;
    const char* why;
  };
  const Departure departures[] = {
      {"igif_regr_issue_209_extension_block_type_87.gif", GifResult::NoImage,
       "an extension of unknown label is one sub-block; its second one is read as an "
       "introducer"},
      {"igif_set_hsts_87.gif", GifResult::BadCodeSize, "code size 1 is outside 2 to 8"},
  };
  int compared = 0;
  int departed = 0;
  int gif87 = 0;
  std::vector<std::string> with_extra_rows;
  for (const auto& path : pictures) {
    const Bytes bytes = ReadBytes(path);
    // Pictures of other versions are rejected by design; the corpus holds GIF87a copies.
    if (bytes.size() < 5 || std::memcmp(bytes.data(), "GIF87", 5) != 0) continue;
    ++gif87;
    const GiflibImage theirs = DecodeWithGiflib(bytes);
    if (!theirs.decoded) continue;
    SCOPED_TRACE(path.lexically_relative(corpus).string());
    const OurImage ours = DecodeWithOurs(bytes);
    const auto departure =
        std::find_if(std::begin(departures), std::end(departures),
                     [&](const Departure& d) { return path.filename() == d.file; });
    if (departure != std::end(departures)) {
      SCOPED_TRACE(departure->why);
      EXPECT_EQ(ours.outcome, Outcome::Returned(departure->ours));
      ++departed;
      continue;
    }
    ExpectSameImage(ours, theirs);
    if (ours.rows.size() > theirs.rows.size()) {
      with_extra_rows.push_back(path.filename().string());
    }
    ++compared;
  }
  std::cout << "compared with giflib: " << compared << " of " << gif87
            << " GIF87 pictures of the corpus, giflib refuses " << gif87 - compared - departed
            << ", " << departed << " decoded by giflib differ by our rules; "
            << with_extra_rows.size() << " hand on rows behind the last:";
  for (const auto& name : with_extra_rows) std::cout << ' ' << name;
  std::cout << '\n';
  EXPECT_GT(compared, 0) << "giflib decoded none of the corpus";
}

// Sizes are spread evenly on a log scale, so most pictures are small and a few near
// 1000 x 1000; the first ones are large on purpose.
struct Shape {
  int width;
  int height;
};

Shape RandomShape(int index, std::mt19937& random) {
  static constexpr Shape kFirst[] = {{1000, 1000}, {999, 997}, {640, 480}, {1, 1}, {1, 1000}};
  if (index < static_cast<int>(std::size(kFirst))) return kFirst[index];
  std::uniform_real_distribution<double> log_side(0.0, std::log(1000.0));
  auto side = [&] { return std::clamp(static_cast<int>(std::exp(log_side(random))), 1, 1000); };
  return {side(), side()};
}

// Runs of one colour, their mean length chosen per picture: from noise to long runs, so
// strings grow long and tables fill.
Pixels RandomPixels(std::size_t count, int min_code_size, std::mt19937& random) {
  static constexpr double kMeanRun[] = {1.0, 3.0, 30.0, 500.0};
  std::geometric_distribution<int> run(1.0 / kMeanRun[random() % std::size(kMeanRun)]);
  const unsigned colours = 1u << min_code_size;
  Pixels pixels;
  pixels.reserve(count);
  while (pixels.size() < count) {
    const auto colour = static_cast<std::uint8_t>(random() % colours);
    const std::size_t n = std::min<std::size_t>(1 + run(random), count - pixels.size());
    pixels.insert(pixels.end(), n, colour);
  }
  return pixels;
}

TEST_F(GiflibDifferentialTest, GeneratedPictures) {
  std::mt19937 random(20240601);
  constexpr int kPictures = 300;
  for (int index = 0; index < kPictures; ++index) {
    const Shape shape = RandomShape(index, random);
    const int m = 2 + static_cast<int>(random() % 7);
    const bool interlaced = random() % 2 == 0;
    static constexpr double kClearChance[] = {0.0, 0.0001, 0.003, 0.05};
    const double clear_chance = kClearChance[random() % std::size(kClearChance)];
    const int sub_block = random() % 4 == 0 ? 1 + static_cast<int>(random() % 255) : 255;
    SCOPED_TRACE(testing::Message()
                 << "picture " << index << ": " << shape.width << " x " << shape.height
                 << ", code size " << m << (interlaced ? ", interlaced" : "") << ", clear chance "
                 << clear_chance << ", sub-blocks of " << sub_block);

    // The image row by row, then its rows in the order the data holds them.
    const Pixels image = RandomPixels(std::size_t(shape.width) * shape.height, m, random);
    std::vector<int> order;
    if (interlaced) {
      order = gif_fixtures::InterlacedOrder(shape.height);
    } else {
      for (int y = 0; y < shape.height; ++y) order.push_back(y);
    }
    Pixels data;
    data.reserve(image.size());
    for (int y : order) {
      const auto row = image.begin() + std::ptrdiff_t(y) * shape.width;
      data.insert(data.end(), row, row + shape.width);
    }

    gif_fixtures::Picture picture;
    picture.width = static_cast<std::uint16_t>(shape.width);
    picture.height = static_cast<std::uint16_t>(shape.height);
    picture.interlaced = interlaced;
    if (random() % 8 != 0) picture.global_map = gif_fixtures::RandomMap(1 + random() % 8, random);
    if (random() % 4 == 0) picture.local_map = gif_fixtures::RandomMap(1 + random() % 8, random);
    if (random() % 3 == 0) {
      picture.before_image = {0x21, 0xF9, 4, 0, 0, 0, 0, 0, 0x21, 0xFE, 2, 'h', 'i', 0};
    }
    picture.raster = gif_fixtures::LzwData(
        m, gif_fixtures::EncodePixels(m, data, &random, clear_chance), sub_block);
    const Bytes bytes = gif_fixtures::Build(picture);

    const GiflibImage theirs = DecodeWithGiflib(bytes);
    ASSERT_TRUE(theirs.decoded) << "giflib: " << theirs.error;
    ASSERT_EQ(theirs.rows.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      const auto row = image.begin() + std::ptrdiff_t(order[i]) * shape.width;
      ASSERT_TRUE(std::equal(row, row + shape.width, theirs.rows[i].pixels.begin()))
          << "giflib differs from the encoded picture at row " << order[i];
    }
    const OurImage ours = DecodeWithOurs(bytes);
    EXPECT_EQ(ours.outcome, Outcome::Returned(GifResult::Decoded));
    EXPECT_EQ(ours.rows.size(), theirs.rows.size());
    ExpectSameImage(ours, theirs);
  }
}

}  // namespace
