#include "justbin/justify.h"

#include <algorithm>
#include <cstring>

namespace justbin {
namespace {

// What the record builder needs to know of a line, gathered in one pass.
struct LineShape {
  std::size_t spaces = 0;  // 20h bytes anywhere in the line
  bool has_mark = false;   // an FDh byte anywhere in the line
};

LineShape MeasureLine(std::string_view line) {
  LineShape shape;
  for (char c : line) {
    shape.spaces += c == ' ';
    shape.has_mark |= c == kNoJustifyMark;
  }
  return shape;
}

// Every space of the line is a gap of its own. The width still to be added, D, is shared out
// as Q more spaces per gap, and the R left over go one each to the rightmost gaps. D is -1 only
// for a blank line at width 1, whose two spaces then stay one space each.
void JustifyInto(std::string_view line, std::size_t spaces, std::uint8_t width, char* record) {
  const long missing = static_cast<long>(width) - static_cast<long>(line.size());
  const long count = static_cast<long>(spaces);
  const long share = missing / count;
  const long left_over = missing - share * count;
  const std::size_t first_wide_gap =
      left_over > 0 ? spaces - static_cast<std::size_t>(left_over) : spaces;
  const std::size_t narrow = static_cast<std::size_t>(std::max(share + 1, 0L));

  // A TAB writes eight spaces and counts as one character, so the text can outgrow the
  // record: it is cut at width + 1 bytes, which is all a record holds.
  const std::size_t capacity = std::size_t{width} + 1;
  std::size_t at = 0;
  std::size_t gap = 0;
  for (char c : line) {
    std::size_t run;
    if (c == ' ') {
      run = narrow + (gap >= first_wide_gap ? 1 : 0);
      ++gap;
    } else if (c == '\t') {
      run = kTabWidth;
    } else {
      record[at++] = c;
      if (at == capacity) return;
      continue;
    }
    run = std::min(run, capacity - at);
    std::memset(record + at, ' ', run);
    at += run;
    if (at == capacity) return;
  }
  std::memset(record + at, 0, capacity - at);
}

// A line without a space, or one marked FDh, is copied as it is, TABs included; only a final
// mark is left out.
void CopyPlainInto(std::string_view line, std::uint8_t width, char* record) {
  std::size_t kept = line.size();
  if (kept > 0 && line.back() == kNoJustifyMark) --kept;
  kept = std::min(kept, std::size_t{width});
  std::memcpy(record, line.data(), kept);
  std::memset(record + kept, 0, std::size_t{width} + 1 - kept);
}

// A record that shows nothing but spaces over its width becomes one space and zero bytes.
void ApplyBlankRecordRule(std::uint8_t width, char* record) {
  for (std::size_t i = 0; i < width; ++i) {
    if (record[i] != ' ') return;
  }
  record[0] = ' ';
  std::memset(record + 1, 0, width);
}

}  // namespace

void BuildRecord(std::string_view line, std::uint8_t width, char* record) {
  const LineShape shape = MeasureLine(line);
  if (shape.spaces > 0 && !shape.has_mark) {
    JustifyInto(line, shape.spaces, width, record);
  } else {
    CopyPlainInto(line, width, record);
  }
  ApplyBlankRecordRule(width, record);
}

}  // namespace justbin
