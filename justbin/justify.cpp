#include "justbin/justify.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "justbin/bytes16.h"

namespace justbin {
namespace {

// Lines are handled in blocks of 16 bytes: the positions of spaces, TABs and marks become bit
// sets, and words and gaps are moved 16 bytes at a time. Such moves may reach up to 15 bytes
// beyond what they mean to move, so they read from and write to local buffers with room for
// that, and only the finished width + 1 bytes are copied into the record.
constexpr std::size_t kBitWords = (kMaxLineLength + 63) / 64;

// The line, copied with zero bytes after its end: whole blocks can always be read.
struct PaddedLine {
  alignas(16) char bytes[kMaxLineLength + 2 * kBlock];
  std::size_t length;
};

struct LineBits {
  std::uint64_t spaces[kBitWords] = {};
  std::uint64_t tabs[kBitWords] = {};
  std::size_t space_count = 0;
  bool has_mark = false;
};

// Room for building a record's text. A word or a gap is moved only while the write position is
// below width + 1, so at most 255; a word is at most 254 bytes and follows that position, a gap
// of at most 257 spaces (a share of up to 256, plus one of the remainder) follows the word, and
// each is moved in whole blocks.
constexpr std::size_t RoundUpToBlock(std::size_t n) {
  return (n + kBlock - 1) / kBlock * kBlock;
}
constexpr std::size_t kMaxGap = kMaxLineLength + 2;
constexpr std::size_t kBuildSpace =
    kMaxLineLength + RoundUpToBlock(kMaxLineLength) + RoundUpToBlock(kMaxGap) + kBlock;

// Copies exactly `count` bytes, touching nothing beside them: whole blocks, then one last
// block that overlaps the one before. (A library copy of a length known only at run time
// starts slowly, and this runs twice for every line.)
void CopyExact(char* to, const char* from, std::size_t count) {
  if (count < kBlock) {
    for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
    return;
  }
  for (std::size_t done = 0; done + kBlock < count; done += kBlock) {
    Store16(to + done, Load16(from + done));
  }
  Store16(to + count - kBlock, Load16(from + count - kBlock));
}

// Sets `count` bytes to `c` in whole blocks, at least one: up to 16 bytes more are written.
void FillBlocks(char* to, char c, std::size_t count) {
  const Bytes16 filled = Splat16(c);
  std::size_t done = 0;
  do {
    Store16(to + done, filled);
    done += kBlock;
  } while (done < count);
}

// Moves `count` bytes in whole blocks, at least one: up to 16 bytes more are read and written.
void MoveBlocks(char* to, const char* from, std::size_t count) {
  std::size_t done = 0;
  do {
    Store16(to + done, Load16(from + done));
    done += kBlock;
  } while (done < count);
}

LineBits FindLineBits(const PaddedLine& line) {
  LineBits bits;
  unsigned marks = 0;
  for (std::size_t at = 0; at < line.length; at += kBlock) {
    const Bytes16 block = Load16(line.bytes + at);
    const auto shift = at % 64;
    bits.spaces[at / 64] |= std::uint64_t{EqualMask16(block, ' ')} << shift;
    bits.tabs[at / 64] |= std::uint64_t{EqualMask16(block, '\t')} << shift;
    marks |= EqualMask16(block, kNoJustifyMark);
  }
  for (std::size_t w = 0; w * 64 < line.length; ++w) {
    bits.space_count += CountOnes(bits.spaces[w]);
  }
  bits.has_mark = marks != 0;
  return bits;
}

// True when the first `count` bytes of `bytes` (which has room for whole blocks) are spaces.
bool AllSpaces(const char* bytes, std::size_t count) {
  std::size_t at = 0;
  for (; at + kBlock <= count; at += kBlock) {
    if (EqualMask16(Load16(bytes + at), ' ') != 0xFFFF) return false;
  }
  for (; at < count; ++at) {
    if (bytes[at] != ' ') return false;
  }
  return true;
}

void PadLine(std::string_view line, PaddedLine& padded) {
  padded.length = std::min(line.size(), kMaxLineLength);
  CopyExact(padded.bytes, line.data(), padded.length);
  std::memset(padded.bytes + padded.length, 0, 2 * kBlock);
}

// Every space of the line is a gap of its own. The width still to be added, D, is shared out
// as Q more spaces per gap, and the R left over go one each to the rightmost gaps. D is -1 only
// for a blank line at width 1, whose two spaces then stay one space each. A TAB writes eight
// spaces and counts as one character, so the text can outgrow the record: building stops once
// width + 1 bytes are there, which is all a record holds.
// True when some byte of the text built lies past the record and is not a space: a word, or
// part of one, is lost.
bool Justify(const PaddedLine& line, const LineBits& bits, std::size_t spaces, std::uint8_t width,
             char* record) {
  const long missing = static_cast<long>(width) - static_cast<long>(line.length);
  const long count = static_cast<long>(spaces);
  const long share = missing / count;
  const long left_over = missing - share * count;
  const std::size_t first_wide_gap =
      left_over > 0 ? spaces - static_cast<std::size_t>(left_over) : spaces;
  const std::size_t narrow = static_cast<std::size_t>(std::max(share + 1, 0L));
  const std::size_t capacity = std::size_t{width} + 1;

  char text[kBuildSpace];
  std::size_t at = 0;    // write position in text
  std::size_t word = 0;  // where the current word starts in the line
  std::size_t gap = 0;
  for (std::size_t w = 0; w < kBitWords && at < capacity; ++w) {
    const std::uint64_t spaces_here = bits.spaces[w];
    std::uint64_t stops = spaces_here | bits.tabs[w];
    while (stops != 0 && at < capacity) {
      const unsigned bit = static_cast<unsigned>(std::countr_zero(stops));
      const std::size_t stop = w * 64 + bit;
      stops &= stops - 1;
      MoveBlocks(text + at, line.bytes + word, stop - word);
      at += stop - word;
      const bool is_space = ((spaces_here >> bit) & 1) != 0;
      const std::size_t run = is_space ? narrow + (gap >= first_wide_gap ? 1 : 0) : kTabWidth;
      gap += is_space ? 1 : 0;
      FillBlocks(text + at, ' ', run);
      at += run;
      word = stop + 1;
    }
  }
  bool rest_lost = false;  // the part of the line not built holds more than spaces and TABs
  if (at < capacity) {
    MoveBlocks(text + at, line.bytes + word, line.length - word);
    at += line.length - word;
  } else {
    rest_lost = std::any_of(line.bytes + word, line.bytes + line.length,
                            [](char c) { return c != ' ' && c != '\t'; });
  }
  // Only TABs build past the record; what lies there is lost too.
  const bool cut = rest_lost || std::any_of(text + capacity, text + std::max(at, capacity),
                                            [](char c) { return c != ' '; });
  if (at < capacity) FillBlocks(text + at, '\0', capacity - at);
  CopyExact(record, text, capacity);
  return cut;
}

// A line without a space, or one marked FDh, is copied as it is, TABs included; only a final
// mark is left out.
void CopyPlain(const PaddedLine& line, std::uint8_t width, char* record) {
  std::size_t kept = line.length;
  if (kept > 0 && line.bytes[kept - 1] == kNoJustifyMark) --kept;
  kept = std::min(kept, std::size_t{width});
  std::memcpy(record, line.bytes, kept);
  std::memset(record + kept, 0, std::size_t{width} + 1 - kept);
}

// A record that shows nothing but spaces over its width becomes one space and zero bytes.
void ApplyBlankRecordRule(std::uint8_t width, char* record) {
  if (!AllSpaces(record, width)) return;
  record[0] = ' ';
  std::memset(record + 1, 0, width);
}

}  // namespace

bool BuildRecord(std::string_view line, std::uint8_t width, char* record) {
  PaddedLine padded;
  PadLine(line, padded);
  const LineBits bits = FindLineBits(padded);
  const std::size_t spaces = bits.space_count;
  bool cut = false;
  if (spaces > 0 && !bits.has_mark) {
    cut = Justify(padded, bits, spaces, width, record);
  } else {
    CopyPlain(padded, width, record);
  }
  ApplyBlankRecordRule(width, record);
  return cut;
}

}  // namespace justbin
