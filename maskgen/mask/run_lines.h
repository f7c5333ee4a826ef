// The two lines of each run: the listing's (" X=199 Y=206 Start=132039 Len=1 (Y-1)+2") and
// the mask file's ("  132039, 1,"), each ending with CR LF. A frame of alternating pixels has
// 153,600 runs, so both are built straight in the output buffers. A run of the frame has short
// lines, built from words: each number is written once for both lines and each label goes in
// with one store. Any other run's lines are built number by number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "maskgen/mask/decimal_text.h"
#include "maskgen/frame/frame.h"

namespace maskgen {

// One output line built in place, wherever it goes: labels and decimal numbers.
class Line {
 public:
  explicit Line(char* at) : end_(at) {}
  Line& Add(std::string_view text) {
    std::memcpy(end_, text.data(), text.size());
    end_ += text.size();
    return *this;
  }
  Line& Add(std::int64_t number) {
    end_ = PutDecimal(end_, number);
    return *this;
  }
  char* End() { return Add("\r\n").end_; }

 private:
  char* end_;
};

// The longest line: five labels of at most 7 characters and five numbers of at most 20, and
// what the last number may write behind it before the line's end goes there.
inline constexpr std::size_t kLongestLine = 160;
static_assert(kLongestLine >= 5 * 7 + 5 * 20 + 2 + kDecimalSpill);

// The numbers of one run: the listing shows its column and row, its start and length and how
// far it starts from the start of the run before; the mask line holds the start and the length.
struct RunNumbers {
  std::int32_t start;
  std::int32_t length;
  std::int64_t distance;
};

// A run within the frame whose length and distance are below a million has short lines.
inline bool IsShort(const RunNumbers& run) {
  return kTextWords && static_cast<std::uint32_t>(run.start) < std::uint32_t{kFrameSize} &&
         static_cast<std::uint32_t>(run.length) < 1000000 &&
         static_cast<std::uint64_t>(run.distance) < 1000000;
}

// The longest short lines and what their last words may write behind them.
inline constexpr std::size_t kShortListingBytes = 64;
inline constexpr std::size_t kShortMaskBytes = 32;
static_assert(kShortListingBytes >= 3 + 3 + 3 + 3 + 7 + 6 + 5 + 6 + 7 + 6 + 2 + kWordSpill);
static_assert(kShortMaskBytes >= 2 + 6 + 2 + 6 + 3 + kWordSpill);
static_assert(kShortListingBytes <= kLongestLine && kShortMaskBytes <= kLongestLine);

namespace run_lines_detail {

// " X=" and each column, " Y=" and each row: the text in bytes 0 to 5, its size in byte 7.
template <std::size_t kCount>
struct LabelledNumbers {
  std::uint64_t at[kCount] = {};
};

template <std::size_t kCount>
constexpr LabelledNumbers<kCount> MakeLabelledNumbers(std::string_view label) {
  static_assert(kCount <= 1000);
  LabelledNumbers<kCount> words;
  for (std::size_t n = 0; n < kCount; ++n) {
    const decimal_detail::Group& g = decimal_detail::kGroups.at[n];
    const TextWord text =
        Joined(WordOf(label), WordOf(std::string_view(g.digits + 3 - g.length, g.length)));
    words.at[n] = text.bytes | std::uint64_t{text.size} << 56;
  }
  return words;
}

inline constexpr auto kColumns = MakeLabelledNumbers<kFrameWidth>(" X=");
inline constexpr auto kRows = MakeLabelledNumbers<kFrameHeight>(" Y=");

inline TextWord Labelled(std::uint64_t word) {
  return {word, static_cast<std::uint32_t>(word >> 56)};
}

inline constexpr TextWord kStartLabel = WordOf(" Start=");
inline constexpr TextWord kLengthLabel = WordOf(" Len=");
inline constexpr TextWord kDistanceLabel = WordOf(" (Y-1)+");
inline constexpr TextWord kListingLineEnd = WordOf("\r\n");
inline constexpr TextWord kMaskIndent = WordOf("  ");
inline constexpr TextWord kMaskComma = WordOf(", ");
inline constexpr TextWord kMaskLineEnd = WordOf(",\r\n");

}  // namespace run_lines_detail

// The start and the length of a short run, as both its lines show them.
struct ShortText {
  TextWord start;
  TextWord length;
};

inline ShortText TextOf(const RunNumbers& run) {
  return {ShortDecimalWord(static_cast<std::uint32_t>(run.start)),
          ShortDecimalWord(static_cast<std::uint32_t>(run.length))};
}

// The lines of a short run, from `at` on; each returns the line's end and may write up to
// kWordSpill bytes behind it.
inline char* PutShortListingLine(char* at, const RunNumbers& run, const ShortText& text) {
  using namespace run_lines_detail;
  const auto start = static_cast<std::uint32_t>(run.start);
  const std::uint32_t row = start / kFrameWidth;
  at = PutWord(at, Labelled(kColumns.at[start - row * kFrameWidth]));
  at = PutWord(at, Labelled(kRows.at[row]));
  at = PutWord(at, kStartLabel);
  at = PutWord(at, text.start);
  at = PutWord(at, kLengthLabel);
  at = PutWord(at, text.length);
  at = PutWord(at, kDistanceLabel);
  at = PutWord(at, ShortDecimalWord(static_cast<std::uint32_t>(run.distance)));
  return PutWord(at, kListingLineEnd);
}

inline char* PutShortMaskLine(char* at, const ShortText& text) {
  using namespace run_lines_detail;
  at = PutWord(at, Joined(kMaskIndent, text.start));
  at = PutWord(at, Joined(kMaskComma, text.length));
  return PutWord(at, kMaskLineEnd);
}

// The lines of any run, from `at` on, with room for kLongestLine bytes; each returns the
// line's end.
inline char* PutListingLine(char* at, const RunNumbers& run) {
  if (IsShort(run)) return PutShortListingLine(at, run, TextOf(run));
  return Line(at)
      .Add(" X=")
      .Add(run.start % kFrameWidth)
      .Add(" Y=")
      .Add(run.start / kFrameWidth)
      .Add(" Start=")
      .Add(run.start)
      .Add(" Len=")
      .Add(run.length)
      .Add(" (Y-1)+")
      .Add(run.distance)
      .End();
}

inline char* PutMaskLine(char* at, const RunNumbers& run) {
  if (IsShort(run)) return PutShortMaskLine(at, TextOf(run));
  return Line(at).Add("  ").Add(run.start).Add(", ").Add(run.length).Add(",").End();
}

}  // namespace maskgen
