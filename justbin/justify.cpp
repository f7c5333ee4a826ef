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
// beyond what they mean to move: into the margins past the line and the record, or into local
// buffers with room for that.
constexpr std::size_t kBitWords = kLineBitWords;
static_assert(kLineMargin >= kBlock && kRecordMargin >= kBlock);
static_assert(kBitWords * 64 > kMaxLineLength);

// Found only for the few lines that hold TABs or marks.
struct TabsAndMarks {
  std::uint64_t tabs[kBitWords] = {};
  bool has_tab = false;
  bool has_mark = false;
};

// Room for building a record's text where TABs may make it longer than the record. A word or a
// gap is moved only while the write position is below width + 1, so at most 255; a word is at
// most 254 bytes and follows that position, a gap of at most 257 spaces (a share of up to 256,
// plus one of the remainder) follows the word, and each is moved in whole blocks.
constexpr std::size_t RoundUpToBlock(std::size_t n) {
  return (n + kBlock - 1) / kBlock * kBlock;
}
constexpr std::size_t kMaxGap = kMaxLineLength + 2;
constexpr std::size_t kBuildSpace =
    kMaxLineLength + RoundUpToBlock(kMaxLineLength) + RoundUpToBlock(kMaxGap) + kBlock;

// Copies exactly `count` bytes, touching nothing beside them: whole blocks, then one last
// block that overlaps the one before. (A library copy of a length known only at run time
// starts slowly.)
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

// The last block of a line reaches into its margin: the bits of the bytes there are cleared.
template <std::size_t kWords>
void ClearPastEnd(std::uint64_t (&bits)[kWords], std::size_t length) {
  if (length % 64 != 0) bits[length / 64] &= (std::uint64_t{1} << (length % 64)) - 1;
}

// The spaces of the line, their number, and whether it holds a TAB or a mark: most lines hold
// neither, and only those that do are looked at once more, in FindTabsAndMarks. Each block's
// spaces are counted in its lanes, at most 16 in each.
LineBits FindLineBits(const char* line, std::size_t length) {
  LineBits bits = {};
  Bytes16 counted = Splat16(0);
  Bytes16 others = Splat16(0);
  const auto look_at = [&](std::size_t block, Bytes16 bytes, Bytes16 keep) {
    const Bytes16 spaces = And16(Equal16(bytes, ' '), keep);
    PutBlockBits(bits.spaces, block, ByteMask(spaces));
    counted = Subtract16(counted, spaces);
    others = Or16(others, And16(Or16(Equal16(bytes, '\t'), Equal16(bytes, kNoJustifyMark)), keep));
  };
  const std::size_t whole = length / kBlock;
  const Bytes16 all = Splat16('\xFF');
  for (std::size_t block = 0; block < whole; ++block) {
    look_at(block, Load16(line + block * kBlock), all);
  }
  // The last block reaches into the line's margin: the bytes there are left out.
  if (length % kBlock != 0) {
    look_at(whole, Load16(line + whole * kBlock), FirstBytes16(length % kBlock));
  }
  bits.space_count = SumBytes16(counted);
  bits.has_tab_or_mark = ByteMask(others) != 0;
  return bits;
}

TabsAndMarks FindTabsAndMarks(const char* line, std::size_t length) {
  TabsAndMarks bits;
  std::uint64_t marks = 0;
  for (std::size_t at = 0; at < length; at += kBlock) {
    const Bytes16 block = Load16(line + at);
    bits.tabs[at / 64] |= std::uint64_t{EqualMask16(block, '\t')} << (at % 64);
    if (length - at < kBlock) {
      marks |= EqualMask16(block, kNoJustifyMark) & ((1u << (length - at)) - 1);
    } else {
      marks |= EqualMask16(block, kNoJustifyMark);
    }
  }
  ClearPastEnd(bits.tabs, length);
  for (const std::uint64_t word : bits.tabs) bits.has_tab = bits.has_tab || word != 0;
  bits.has_mark = marks != 0;
  return bits;
}

// True when the first `count` bytes of `bytes` are spaces.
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

// Moves the bytes from `from` up to `to` to `out`, 16 at a time, and returns the end of them
// in `out`.
char* MoveWord(char* out, const char* from, const char* to) {
  const auto count = static_cast<std::size_t>(to - from);
  Store16(out, Load16(from));
  for (std::size_t done = kBlock; done < count; done += kBlock) {
    Store16(out + done, Load16(from + done));
  }
  return out + count;
}

// Every space of the line is a gap of its own. The width still to be added, D, is shared out
// as Q more spaces per gap, and the R left over go one each to the rightmost gaps. A line
// without TABs that fits the width becomes exactly `width` bytes of text, (L - S) + S (Q + 1)
// + R, so it is built straight into the record: each word is stored in its place, and a block
// of spaces after it, which covers what its store left past it and the start of its gap. Gaps
// longer than a block find their other spaces laid down first. One zero byte ends the record.
// The text holds every byte of the line that is not a space, so the record is never blank.
void JustifyFitting(const char* line, std::size_t length, const LineBits& bits, std::uint8_t width,
                    char* record) {
  const auto spaces = static_cast<std::uint32_t>(bits.space_count);
  const auto missing = static_cast<std::uint32_t>(width - length);
  const std::uint32_t share = missing / spaces;
  const std::uint32_t wide = missing - share * spaces;  // the last `wide` gaps get one more
  const std::size_t narrow = share + 1;
  const Bytes16 blanks = Splat16(' ');
  if (narrow >= kBlock) FillBlocks(record, ' ', width);
  char* out = record;
  const char* word = line;
  const char* stops_base = line;  // where the bits of `stops` begin
  const std::uint64_t* next_stops = bits.spaces + 1;
  std::uint64_t stops = bits.spaces[0];
  for (std::uint32_t left = spaces; left != 0; --left) {
    while (stops == 0) {
      stops = *next_stops++;
      stops_base += 64;
    }
    const char* space = stops_base + static_cast<unsigned>(std::countr_zero(stops));
    stops &= stops - 1;
    out = MoveWord(out, word, space);
    Store16(out, blanks);
    out += narrow + (left <= wide ? 1 : 0);
    word = space + 1;
  }
  out = MoveWord(out, word, line + length);
  Store16(out, Splat16('\0'));
}

// The general case: TABs, which write eight spaces and count as one character, so that the text
// can outgrow the record, and a line longer than the width (D is -1 for a blank line at width
// 1, whose two spaces then stay one space each). The text is built in a room of its own, and
// building stops once width + 1 bytes are there, which is all a record holds.
// True when some byte of the text built lies past the record and is not a space: a word, or
// part of one, is lost.
bool JustifyWithTabs(const char* line, std::size_t length, const LineBits& bits,
                     const TabsAndMarks& tabs, std::uint8_t width, char* record) {
  const std::size_t spaces = bits.space_count;
  const long missing = static_cast<long>(width) - static_cast<long>(length);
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
    std::uint64_t stops = spaces_here | tabs.tabs[w];
    while (stops != 0 && at < capacity) {
      const unsigned bit = static_cast<unsigned>(std::countr_zero(stops));
      const std::size_t stop = w * 64 + bit;
      stops &= stops - 1;
      MoveBlocks(text + at, line + word, stop - word);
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
    MoveBlocks(text + at, line + word, length - word);
    at += length - word;
  } else {
    rest_lost =
        std::any_of(line + word, line + length, [](char c) { return c != ' ' && c != '\t'; });
  }
  // Only TABs build past the record; what lies there is lost too.
  const bool cut = rest_lost || std::any_of(text + capacity, text + std::max(at, capacity),
                                            [](char c) { return c != ' '; });
  if (at < capacity) FillBlocks(text + at, '\0', capacity - at);
  MoveBlocks(record, text, capacity);
  return cut;
}

// A line without a space, or one marked FDh, is copied as it is, TABs included; only a final
// mark is left out.
void CopyPlain(const char* line, std::size_t length, std::uint8_t width, char* record) {
  std::size_t kept = length;
  if (kept > 0 && line[kept - 1] == kNoJustifyMark) --kept;
  kept = std::min(kept, std::size_t{width});
  for (std::size_t done = 0; done < kept; done += kBlock) {
    Store16(record + done, Load16(line + done));
  }
  FillBlocks(record + kept, '\0', std::size_t{width} + 1 - kept);
}

// A record that shows nothing but spaces over its width becomes one space and zero bytes.
void ApplyBlankRecordRule(std::uint8_t width, char* record) {
  if (!AllSpaces(record, width)) return;
  record[0] = ' ';
  std::memset(record + 1, 0, width);
}

// Justifying straight into the record, the usual case: spaces, no TAB or mark, and a line that
// fits the width.
bool FitsWithoutTabs(const LineBits& bits, std::size_t length, std::uint8_t width) {
  return bits.space_count > 0 && !bits.has_tab_or_mark && length <= width;
}

// Every other line, with `bits` exact: no bit set past the line.
bool BuildOtherRecord(const char* line, std::size_t length, const LineBits& bits,
                      std::uint8_t width, char* record) {
  if (bits.space_count == length) {  // a blank line, its two spaces widened to spaces only
    FillBlocks(record, '\0', std::size_t{width} + 1);
    record[0] = ' ';
    return false;
  }
  TabsAndMarks tabs;
  if (bits.has_tab_or_mark) tabs = FindTabsAndMarks(line, length);
  bool cut = false;
  if (bits.space_count > 0 && !tabs.has_mark) {
    cut = JustifyWithTabs(line, length, bits, tabs, width, record);
  } else {
    CopyPlain(line, length, width, record);
  }
  ApplyBlankRecordRule(width, record);
  return cut;
}

}  // namespace

bool BuildRecordInRoom(std::string_view line, std::uint8_t width, char* record) {
  const std::size_t length = std::min(line.size(), kMaxLineLength);
  const LineBits bits = FindLineBits(line.data(), length);
  if (FitsWithoutTabs(bits, length, width) && bits.space_count < length) {
    JustifyFitting(line.data(), length, bits, width, record);
    return false;
  }
  return BuildOtherRecord(line.data(), length, bits, width, record);
}

bool BuildRecordInRoom(std::string_view line, const LineBits& bits, std::uint8_t width,
                       char* record) {
  if (FitsWithoutTabs(bits, line.size(), width) && bits.space_count < line.size()) {
    JustifyFitting(line.data(), line.size(), bits, width, record);
    return false;
  }
  return BuildRecordInRoom(line, width, record);
}

bool BuildRecord(std::string_view line, std::uint8_t width, char* record) {
  alignas(16) char padded[kMaxLineLength + kLineMargin];
  const std::size_t length = std::min(line.size(), kMaxLineLength);
  CopyExact(padded, line.data(), length);
  std::memset(padded + length, 0, kLineMargin);
  alignas(16) char room[kMaxLineLength + 1 + kRecordMargin];
  const bool cut = BuildRecordInRoom(std::string_view(padded, length), width, room);
  CopyExact(record, room, std::size_t{width} + 1);
  return cut;
}

}  // namespace justbin
