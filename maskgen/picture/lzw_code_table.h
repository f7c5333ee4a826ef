// The LZW decoder's code table: an entry per code, holding what writing the code's string
// needs, and the writing of strings longer than an entry holds. Used by the decoder alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace maskgen::lzw {

constexpr unsigned kMaxCodes = 4096;
constexpr unsigned kMaxCodeWidth = 12;
// No string is longer than this: each defined code is one pixel longer than a smaller code.
constexpr std::int32_t kLongestString = kMaxCodes;

inline void Store64(std::uint8_t* p, std::uint64_t v) {
  std::memcpy(p, &v, sizeof v);
}

// Each entry carries its string's first 8 pixels (the head, zero behind a shorter string's
// end), so a string of 8 pixels or fewer, nearly every string of a detailed picture, is one
// 8-byte store with nothing loaded from earlier output. The rest of a longer string is copied
// in 16-byte pieces from `where` its last copy lies in the decoded pixels (counted from the
// decoder block's first byte). For writing a long string whose copy is gone, the entry also
// holds its prefix code and its last pixel, the byte behind the head.
//
// The prepared entry of the free code: the code that the previous string defines with the
// next string's first pixel is prepared in the free code's entry as the previous string is
// decoded (Prepare): its head, length and prefix, and where the previous string was written
// when the new code is longer than a head (the only codes whose `where` is ever read). The
// next string then stores its first pixel at the byte of the entry that the previous length
// gives (NextPixelByte): into the head while the string fits there, otherwise into `last`.
// So no pixel is ever shifted into place in a register.
//
// Entries above the free code are left as they are at a clear code, and as another picture
// left them; codes above the free code are refused before their entry counts.
struct CodeEntry {
  std::uint64_t head;
  std::uint32_t last_and_where;  // byte 8 the last pixel, bytes 9-11 where the copy lies
  std::uint16_t length;
  std::uint16_t prefix;  // the prefix code's entry, as its byte offset in the table
};
static_assert(sizeof(CodeEntry) == 16);
// A code's entry as its byte offset in the table, which the loop takes straight from the
// code's bits; the highest, 4095 x 16, fits in a prefix.
constexpr std::uint32_t kEntryShift = 4;
static_assert(sizeof(CodeEntry) == 1u << kEntryShift && (kMaxCodes - 1) << kEntryShift <= 0xFFFF);

constexpr std::uint32_t kHeadBytes = 8;
// The byte of the entry it defines that a string of `length` pixels puts the next pixel at.
constexpr std::uint32_t NextPixelByte(std::uint32_t length) {
  return std::min(length, kHeadBytes);
}
// The length of the clear and end codes: more than a head holds, so the loop meets them on
// the way of the long strings.
constexpr std::uint16_t kNotAString = 0xFFFF;
constexpr std::uint32_t kNowhere = 0xFFFFFF;

constexpr std::uint32_t Where(const CodeEntry& e) {
  return e.last_and_where >> 8;
}
constexpr std::uint8_t Last(const CodeEntry& e) {
  return static_cast<std::uint8_t>(e.last_and_where);
}
constexpr std::uint32_t LastAndWhere(std::uint8_t last, std::uint32_t where) {
  return last | where << 8;
}

// Prepares `e`, the prepared entry of the free code, from the string of the code whose entry
// lies at `code_at` (`head`, `length` pixels); where the string was written is needed only
// when the new code is longer than a head, and written apart.
inline void Prepare(CodeEntry& e, std::uint64_t head, std::uint32_t code_at, std::uint32_t length) {
  e.head = head;
  e.length = static_cast<std::uint16_t>(length + 1);
  e.prefix = static_cast<std::uint16_t>(code_at);
}

// One entry more than there are codes: once the table is full, each code still writes the
// entry it would define, to the spare one, where it is never used.
constexpr std::size_t kTableEntries = kMaxCodes + 1;
struct CodeTable {
  CodeEntry entry[kTableEntries];
};

constexpr std::size_t kPiece = 16;

// Writes the rest of the string of `code`, of `length` pixels (more than a head holds), at
// `end` in the decoded pixels from `base`, whose head is written already. Apart from the loop
// over codes, which meets it rarely and keeps its registers for the short strings.
[[gnu::noinline]] void WriteRest(std::uint8_t* base, std::size_t end, unsigned code,
                                 std::size_t length, CodeTable& table);

}  // namespace maskgen::lzw
