// Building one record from one trimmed line: full justification by widening every space of
// the line, or a plain copy, then the blank-record rule. A record is always width + 1 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "justbin/line_bits.h"

namespace justbin {

inline constexpr int kTabWidth = 8;  // a TAB becomes this many spaces, wherever it is
inline constexpr std::size_t kMaxLineLength = 255;  // the longest line any width can take

// The record builder moves 16 bytes at a time. Where the caller has room for it, it reads up to
// kLineMargin bytes past the line (whatever they hold) and writes up to kRecordMargin bytes past
// the record (what it leaves there is of no use), and so builds straight into the record.
inline constexpr std::size_t kLineMargin = 16;
inline constexpr std::size_t kRecordMargin = 16;

// Fills record[0 .. width] (width + 1 bytes) from `line`, which holds at most 255 bytes and
// has no trailing space (a blank line arrives as two spaces); bytes past kMaxLineLength are
// not looked at, and nothing is written past the record. Widths 0..255 are all safe. True when
// the line is cut: its TABs make its text longer than the record, and more than spaces is left
// out.
bool BuildRecord(std::string_view line, std::uint8_t width, char* record);

// The same record, built where kLineMargin bytes past the line may be read and kRecordMargin
// bytes past the record may be overwritten.
bool BuildRecordInRoom(std::string_view line, std::uint8_t width, char* record);
// The same, with the bits of the line found already (`line` at most kMaxLineLength bytes).
bool BuildRecordInRoom(std::string_view line, const LineBits& bits, std::uint8_t width,
                       char* record);

}  // namespace justbin
