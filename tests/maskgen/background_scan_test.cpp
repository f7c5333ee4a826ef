/*
 * Checks two scans that find the runs of background colour 0 in a frame and repaint it as they go.
 * Each test copies pixels into the shared frame, calls a scan, then reads the shared run table and
 * the repainted frame. Because a scan overwrites both, pixels must be loaded again before another
 * scan of the same picture, and results needed later must be copied first.
 */
#include "maskgen/mask/background_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "maskgen/frame/frame.h"

namespace maskgen {
namespace {

struct Span {
  std::int32_t start;
  std::int32_t length;
  bool operator==(const Span&) const = default;
};

// GoogleTest finds this by argument lookup and prints a failed Span as {start, length} instead of
// raw bytes.
void PrintTo(const Span& r, std::ostream* os) {
  *os << '{' << r.start << ", " << r.length << '}';
}

std::vector<Span> TableRuns() {
  const RunTable& t = Runs();
  EXPECT_EQ(t.Start.size(), t.RunCount);
  EXPECT_EQ(t.Len.size(), t.RunCount);
  std::vector<Span> runs;
  // Bounded by both vectors as well as the count, so a table whose sizes disagree fails the checks
  // above without being read past its end.
  for (std::uint32_t i = 0; i < t.RunCount && i < t.Start.size() && i < t.Len.size(); ++i) {
    runs.push_back({t.Start[i], t.Len[i]});
  }
  return runs;
}

std::vector<std::uint8_t> FrameCopy() {
  return std::vector<std::uint8_t>(FrameBytes(), FrameBytes() + kFrameSize);
}

// The vector must hold at least kFrameSize bytes, since the copy does not look at its size.
void LoadFrame(const std::vector<std::uint8_t>& pixels) {
  std::memcpy(FrameBytes(), pixels.data(), kFrameSize);
}

// Background shows as colour 1, every other colour c as its complement 255 - c.
std::vector<std::uint8_t> Marked(const std::vector<std::uint8_t>& pixels) {
  std::vector<std::uint8_t> marked(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // Colour 254 also becomes 1 and colour 255 becomes 0, so the marked frame alone does not tell
    // which pixels were background.
    marked[i] = pixels[i] == 0 ? 1 : static_cast<std::uint8_t>(255 - pixels[i]);
  }
  return marked;
}

// A count of 3 gives starts 0, 2 and 4, each of length 1; the odd pixels between keep the runs
// apart.
std::vector<Span> EveryOtherPixel(std::int32_t count) {
  std::vector<Span> runs;
  for (std::int32_t i = 0; i < count; ++i) runs.push_back({2 * i, 1});
  return runs;
}

struct Scanner {
  const char* name;
  void (*scan)();
};
const Scanner kScanners[] = {{"word at a time", &ScanRuns}, {"pixel by pixel", &ScanRunsByPixel}};

class BackgroundScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFrame();
    ResetRunTable();
  }
  void TearDown() override { ResetFrame(); }
};

// Frames made of one colour with background stretches painted in, as linear ranges.
struct EdgeCase {
  const char* name;
  std::uint8_t fill;
  std::vector<Span> background;
  // May hold fewer spans than background: {5, 3} ends where {8, 8} starts, so the two are expected
  // as the single run {5, 11}.
  std::vector<Span> want;
};

std::vector<EdgeCase> EdgeCases() {
  return {
      {"all background", 0, {}, {{0, 307200}}},
      {"no background", 7, {}, {}},
      {"across a row end: columns 600-639 of row 10, 0-9 of row 11", 9, {{7000, 50}}, {{7000, 50}}},
      {"the last pixel, closed after the scan", 3, {{307199, 1}}, {{307199, 1}}},
      {"the first pixel", 3, {{0, 1}}, {{0, 1}}},
      {"colour 255 is painted 0 but is no background", 255, {{10, 5}}, {{10, 5}}},
      {"stretches meeting inside and at word edges",
       200,
       {{5, 3}, {8, 8}, {31, 1}, {33, 2}, {63, 2}, {300000, 7199}},
       {{5, 11}, {31, 1}, {33, 2}, {63, 2}, {300000, 7199}}},
      {"exactly 4097 runs, the last at index 4096", 5, EveryOtherPixel(4097),
       EveryOtherPixel(4097)},
      {"alternating pixels: 153,600 runs", 1, EveryOtherPixel(153600), EveryOtherPixel(153600)},
  };
}

TEST_F(BackgroundScanTest, FindsTheRunsAndMarksTheFrame) {
  for (const auto& scanner : kScanners) {
    for (const auto& c : EdgeCases()) {
      SCOPED_TRACE(std::string(scanner.name) + ": " + c.name);
      std::vector<std::uint8_t> pixels(kFrameSize, c.fill);
      for (const Span& r : c.background) std::fill_n(pixels.begin() + r.start, r.length, 0);
      LoadFrame(pixels);
      scanner.scan();
      EXPECT_EQ(TableRuns(), c.want);
      // After a scan RunLength is expected to hold the last run's length, or 0 when nothing was
      // found.
      EXPECT_EQ(Runs().RunLength, c.want.empty() ? 0 : c.want.back().length);
      EXPECT_TRUE(FrameCopy() == Marked(pixels)) << "the frame is not marked as it should be";
    }
  }
}

TEST_F(BackgroundScanTest, ColourComplementsAreExact) {
  std::vector<std::uint8_t> pixels(kFrameSize);
  // The cast wraps at 256, so colour 0 returns at pixels 0, 256, 512 and so on, each a run of one
  // pixel.
  for (std::int32_t i = 0; i < kFrameSize; ++i) pixels[i] = static_cast<std::uint8_t>(i);
  LoadFrame(pixels);
  ScanRuns();
  const std::uint8_t* frame = FrameBytes();
  EXPECT_EQ(frame[0], 1);    // background
  EXPECT_EQ(frame[1], 254);  // colour 1
  EXPECT_EQ(frame[128], 127);
  EXPECT_EQ(frame[255], 0);
  EXPECT_EQ(Runs().RunCount, kFrameSize / 256u);
}

// Random frames of many kinds: both scans must give the same table and the same frame.
TEST_F(BackgroundScanTest, WordScanMatchesPixelScan) {
  std::mt19937 random(20240617);
  const double background_shares[] = {0.001, 0.1, 0.5, 0.9, 0.999};
  for (int round = 0; round < 40; ++round) {
    const double share = background_shares[round % 5];
    // Rises from 1 in rounds 0 to 4 to 260 in rounds 35 to 39, so each length meets all five
    // shares.
    const int longest_stretch = 1 + (round / 5) * 37;
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::uint8_t> pixels(kFrameSize);
    std::bernoulli_distribution is_background(share);
    std::uniform_int_distribution<int> stretch(1, longest_stretch), colour(1, 255);
    for (std::int32_t at = 0; at < kFrameSize;) {
      // Cut to what is left of the frame, so the fill below stays inside the vector.
      const int n = std::min(stretch(random), kFrameSize - at);
      const std::uint8_t c = is_background(random) ? 0 : static_cast<std::uint8_t>(colour(random));
      std::fill_n(pixels.begin() + at, n, c);
      at += n;
    }
    LoadFrame(pixels);
    ScanRunsByPixel();
    // A copy, not a reference: the second scan refills the shared table.
    const RunTable reference = Runs();
    const std::vector<std::uint8_t> reference_frame = FrameCopy();
    LoadFrame(pixels);
    ScanRuns();
    EXPECT_EQ(Runs().RunCount, reference.RunCount);
    EXPECT_EQ(Runs().RunLength, reference.RunLength);
    EXPECT_TRUE(Runs().Start == reference.Start && Runs().Len == reference.Len);
    EXPECT_TRUE(FrameCopy() == reference_frame);
  }
}

TEST_F(BackgroundScanTest, EachScanStartsTheTableAfresh) {
  // The first scan records one run over the whole frame, which would still show in the checks
  // below if the second scan only added to the table.
  LoadFrame(std::vector<std::uint8_t>(kFrameSize, 0));
  ScanRuns();
  // The frame now shows colour 1 everywhere: no background left.
  ScanRuns();
  EXPECT_EQ(Runs().RunCount, 0u);
  EXPECT_EQ(Runs().RunLength, 0);
  EXPECT_TRUE(Runs().Start.empty());
}

}  // namespace
}  // namespace maskgen
