// The decimal writer of the listing and the mask file against std::to_chars: every number
// of a run's range, the edges of each way of writing, and the bytes it may spill.
#include "maskgen/mask/decimal_text.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

std::string Expected(std::int64_t number) {
  char text[24];
  const auto done = std::to_chars(text, text + sizeof text, number);
  return std::string(text, done.ptr);
}

// Writes `number` into a buffer filled with '#' and returns what lies before the end.
std::string Written(std::int64_t number, std::array<char, 40>& buffer) {
  buffer.fill('#');
  char* end = maskgen::PutDecimal(buffer.data() + 4, number);
  return std::string(buffer.data() + 4, static_cast<std::size_t>(end - buffer.data() - 4));
}

TEST(DecimalTextTest, EveryNumberOfARunIsWrittenAsToCharsWritesIt) {
  std::array<char, 40> buffer;
  // Starts, lengths and the differences between starts of a 640 x 480 frame, and the sign.
  for (std::int64_t n = -307200; n <= 1100000; ++n) {
    const std::string written = Written(n, buffer);
    if (written != Expected(n)) {
      FAIL() << n << " written as " << written;
    }
  }
}

TEST(DecimalTextTest, TheEdgesOfEachWayOfWritingAndNothingBeyondTheSpill) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
  const std::int64_t cases[] = {0,
                                1,
                                9,
                                10,
                                99,
                                100,
                                999,
                                1000,
                                1001,
                                9999,
                                10000,
                                99999,
                                100000,
                                999999,
                                1000000,
                                1000001,
                                9999999,
                                10000000,
                                123456789012LL,
                                kMost,
                                kMost - 1,
                                -1,
                                -999,
                                -1000,
                                -999999,
                                -1000000,
                                kLeast + 1,
                                kLeast};
  std::array<char, 40> buffer;
  for (const std::int64_t n : cases) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Written(n, buffer), Expected(n));
    const std::size_t size = Expected(n).size();
    EXPECT_EQ(std::string_view(buffer.data(), 4), "####") << "written before the start";
    const std::string_view after(buffer.data() + 4 + size + maskgen::kDecimalSpill,
                                 buffer.size() - 4 - size - maskgen::kDecimalSpill);
    EXPECT_EQ(after.find_first_not_of('#'), std::string_view::npos)
        << "written beyond the spill: " << after;
  }
}

// The word of every number below a million, the numbers of the lines of a run within the
// frame, holds the digits std::to_chars writes.
TEST(DecimalTextTest, EveryNumberBelowAMillionAsAWordIsWhatToCharsWrites) {
  if constexpr (!maskgen::kTextWords) GTEST_SKIP() << "words serve little-endian machines only";
  std::array<char, 16> buffer;
  for (std::uint32_t n = 0; n < 1000000; ++n) {
    buffer.fill('#');
    const char* end = maskgen::PutWord(buffer.data(), maskgen::ShortDecimalWord(n));
    const std::string_view written(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    if (written != Expected(n)) {
      FAIL() << n << " written as " << written;
    }
  }
}

}  // namespace
