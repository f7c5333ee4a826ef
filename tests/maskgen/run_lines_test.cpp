// The lines of a run against texts put together with std::to_string: starts, lengths and
// distances at each count of digits and each edge of the frame, through the words of the
// short lines and through the number-by-number lines of every other run.
#include "maskgen/mask/run_lines.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace maskgen {
namespace {

std::string ExpectedListingLine(const RunNumbers& run) {
  return " X=" + std::to_string(run.start % kFrameWidth) +
         " Y=" + std::to_string(run.start / kFrameWidth) + " Start=" + std::to_string(run.start) +
         " Len=" + std::to_string(run.length) + " (Y-1)+" + std::to_string(run.distance) + "\r\n";
}

std::string ExpectedMaskLine(const RunNumbers& run) {
  return "  " + std::to_string(run.start) + ", " + std::to_string(run.length) + ",\r\n";
}

// Builds a line into a buffer of '#' and returns it; `spill` gets the bytes behind its end
// that the builder changed.
template <typename Build>
std::string Built(Build build, std::size_t& spill) {
  std::array<char, kLongestLine + 8> buffer;
  buffer.fill('#');
  const char* end = build(buffer.data());
  const auto size = static_cast<std::size_t>(end - buffer.data());
  spill = 0;
  for (std::size_t i = size; i < buffer.size(); ++i) {
    if (buffer[i] != '#') spill = i - size + 1;
  }
  return std::string(buffer.data(), size);
}

TEST(RunLinesTest, EveryLineIsTheNumbersAsToStringWritesThem) {
  // Digit counts of a start, the first and last column, and the first and last row.
  const std::int32_t kStarts[] = {0,   1,    9,    10,    99,    100,    639,    640,
                                  999, 1000, 9999, 10000, 99999, 100000, 306560, 307199};
  const std::int32_t kLengths[] = {1, 9, 10, 99, 100, 999, 1000, 99999, 100000, 307200, 999999};
  const std::int64_t kDistances[] = {0,   1,    9,     10,     99,     100,
                                     999, 1000, 99999, 100000, 307199, 999999};
  for (const std::int32_t start : kStarts) {
    for (const std::int32_t length : kLengths) {
      for (const std::int64_t distance : kDistances) {
        const RunNumbers run{start, length, distance};
        SCOPED_TRACE(ExpectedListingLine(run));
        ASSERT_EQ(IsShort(run), kTextWords);
        std::size_t spill = 0;
        ASSERT_EQ(Built([&](char* at) { return PutListingLine(at, run); }, spill),
                  ExpectedListingLine(run));
        ASSERT_EQ(Built([&](char* at) { return PutMaskLine(at, run); }, spill),
                  ExpectedMaskLine(run));
        if constexpr (!kTextWords) continue;
        // The short lines straight, as a stretch builds them, within their longest sizes.
        const ShortText text = TextOf(run);
        const std::string listing =
            Built([&](char* at) { return PutShortListingLine(at, run, text); }, spill);
        ASSERT_EQ(listing, ExpectedListingLine(run));
        ASSERT_LE(listing.size() + spill, kShortListingBytes);
        const std::string mask = Built([&](char* at) { return PutShortMaskLine(at, text); }, spill);
        ASSERT_EQ(mask, ExpectedMaskLine(run));
        ASSERT_LE(mask.size() + spill, kShortMaskBytes);
      }
    }
  }
}

// Runs a picture of the frame never has still get their lines, number by number: beyond the
// frame, a length or distance of a million or more, and the first run's distance, which may be
// negative.
TEST(RunLinesTest, RunsBeyondTheShortOnesGetTheirNumbersInFull) {
  const std::vector<RunNumbers> kRuns = {
      {307200, 1, 1},           {1000000, 5, 2},
      {0, 1000000, 3},          {7, 1, 1000000},
      {0, 307200, -307200},     {5, 1, -1},
      {-641, 2, -2147483648LL}, {2147483647, 2147483647, 4294967295LL},
  };
  for (const RunNumbers& run : kRuns) {
    SCOPED_TRACE(ExpectedListingLine(run));
    EXPECT_FALSE(IsShort(run));
    std::size_t spill = 0;
    EXPECT_EQ(Built([&](char* at) { return PutListingLine(at, run); }, spill),
              ExpectedListingLine(run));
    EXPECT_EQ(Built([&](char* at) { return PutMaskLine(at, run); }, spill), ExpectedMaskLine(run));
  }
}

}  // namespace
}  // namespace maskgen
