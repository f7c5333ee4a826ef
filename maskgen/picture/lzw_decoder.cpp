#include "maskgen/picture/lzw_decoder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "maskgen/picture/code_stream.h"
#include "maskgen/picture/row_order.h"
#include "maskgen/process/code_sites.h"
#include "maskgen/process/resident_memory.h"

namespace maskgen {
namespace {

constexpr unsigned kMaxCodes = 4096;
constexpr unsigned kMaxCodeWidth = 12;
// No string is longer than this: each defined code is one pixel longer than a smaller code.
constexpr std::int32_t kLongestString = kMaxCodes;

using lzw::CodeAt;
using lzw::JoinedSubBlocks;
using lzw::Load64;

inline void Store64(std::uint8_t* p, std::uint64_t v) {
  std::memcpy(p, &v, sizeof v);
}

// ---------------------------------------------------------------------------------------
// The code table. Each entry carries its string's first 8 pixels (the head, zero behind a
// shorter string's end), so a string of 8 pixels or fewer, nearly every string of a detailed
// picture, is one 8-byte store with nothing loaded from earlier output. The rest of a longer
// string is copied in 16-byte pieces from `where` its last copy lies in the decoded pixels
// (counted from the decoder block's first byte). For writing a long string whose copy is
// gone, the entry also holds its prefix code and its last pixel, the byte behind the head.
//
// The code that the previous string defines with the next string's first pixel is prepared
// in the free code's entry as the previous string is decoded: its head, length and prefix,
// and where the previous string was written when the new code is longer than a head (the
// only codes whose `where` is ever read). The next string then stores its first pixel at
// the byte of the entry that the previous length gives: into the head while the string fits
// there, otherwise into `last`. So no pixel is ever shifted into place in a register.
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

// One entry more than there are codes: once the table is full, each code still writes the
// entry it would define, to the spare one, where it is never used.
constexpr std::size_t kTableEntries = kMaxCodes + 1;
struct CodeTable {
  CodeEntry entry[kTableEntries];
};

constexpr std::size_t kPiece = 16;

inline void CopyPiece(std::uint8_t* to, const std::uint8_t* from) {
  std::uint8_t piece[kPiece];
  std::memcpy(piece, from, kPiece);
  std::memcpy(to, piece, kPiece);
}

// Writes the string of `code` (of `length` pixels, more than a head holds) back to front
// along its prefixes, each one pixel shorter, down to a string that fits in its head.
void WriteByPrefixes(std::uint8_t* to, unsigned code, std::uint32_t length,
                     const CodeTable& table) {
  for (; length > kHeadBytes; --length) {
    to[length - 1] = Last(table.entry[code]);
    code = table.entry[code].prefix >> kEntryShift;
  }
  std::memcpy(to, &table.entry[code].head, length);
}

// Writes the rest of the string of `code`, of `length` pixels (more than a head holds), at
// `end` in the decoded pixels, whose head is written already. Apart from the loop over codes,
// which meets it rarely and keeps its registers for the short strings.
[[gnu::noinline]] void WriteRest(std::uint8_t* base, std::size_t end, unsigned code,
                                 std::size_t length, CodeTable& table) {
  CodeEntry& entry = table.entry[code];
  const std::uint32_t where = Where(entry);
  if (where != kNowhere) [[likely]] {
    // The copy lies wholly before where it is written, except for the code just defined,
    // whose copy is the previous string and runs into this one by one pixel: the first,
    // which the head has written.
    for (std::size_t done = kHeadBytes; done < length; done += kPiece) {
      CopyPiece(base + end + done, base + where + done);
    }
  } else {
    // Its copy fell out of the kept output: written once by its prefixes, then copied from
    // here again.
    WriteByPrefixes(base + end, code, static_cast<std::uint32_t>(length), table);
    entry.last_and_where = LastAndWhere(Last(entry), static_cast<std::uint32_t>(end));
  }
}

// ---------------------------------------------------------------------------------------
// Everything the loop over codes reads and writes lies in one block, so that it holds one
// address for all of it: the code table, the joined sub-blocks and, behind them, the string
// buffer. The buffer has room for a row or the kept history, whichever is more, for the
// output decoded before the next move (as much as the picture holds, within bounds, so that
// most pictures are decoded with no move at all), and for the eight strings of a group that
// may pass the move limit and the piece behind them.
struct BlockFront {
  CodeTable table;
  alignas(16) std::uint8_t sub_blocks[JoinedSubBlocks::kCapacity];
};
constexpr std::size_t kStringsAt = (sizeof(BlockFront) + 63) / 64 * 64;
constexpr std::uint32_t kSubBlocksAt = offsetof(BlockFront, sub_blocks);
constexpr std::int32_t kHistory = 32 * 1024;
// Room for a whole frame of 640 x 480 at most: a larger picture moves the buffer every
// 320 KB, which costs it no more than a larger buffer's pages would.
constexpr std::int64_t kLeastRoom = 128 * 1024;
constexpr std::int64_t kMostRoom = 320 * 1024;
// The codes the loop decodes between two checks of the output.
constexpr std::uint32_t kGroup = 8;
// Behind the move limit: the strings of a group and the last piece one of them copies.
constexpr std::int32_t kBehindLimit = kGroup * kLongestString + static_cast<std::int32_t>(kPiece);

constexpr std::int64_t Pixels(const ImageInfo& info) {
  return std::int64_t{info.Width} * info.Height;
}
constexpr std::int32_t StringBufferSize(const ImageInfo& info) {
  return static_cast<std::int32_t>(std::max<std::int64_t>(info.Width, kHistory) +
                                   std::clamp(Pixels(info), kLeastRoom, kMostRoom) + kBehindLimit);
}
static_assert(kStringsAt + 0xFFFF + kMostRoom + kBehindLimit < kNowhere);

struct DecoderBlock {
  BlockFront front;

  std::uint8_t* strings() { return reinterpret_cast<std::uint8_t*>(this) + kStringsAt; }
};

struct FreeBlock {
  void operator()(DecoderBlock* block) const { ::operator delete(block); }
};
using BlockPointer = std::unique_ptr<DecoderBlock, FreeBlock>;

// A fresh process has none of the block's pages yet, so for its first picture the pages that
// the picture will write are asked for at once (the table, and the string buffer as far as
// the picture's pixels reach). The blocks of later pictures mostly come back from the heap
// with their pages in place, where the request would only cost time.
bool first_picture = true;

BlockPointer TakeBlock(const ImageInfo& info, std::int32_t strings_size) {
  void* bytes = ::operator new(kStringsAt + static_cast<std::size_t>(strings_size), std::nothrow);
  if (bytes == nullptr) {
    // Where the table and then the string buffer, had one after the other, would fail.
    void* table = ::operator new(sizeof(CodeTable), std::nothrow);
    ::operator delete(table);
    FailureStop(kErrorOutOfMemory, table == nullptr ? kSiteCodeTable : kSiteStrings);
  }
  BlockPointer block(static_cast<DecoderBlock*>(bytes));
  if (first_picture) {
    first_picture = false;
    MakeResident(block.get(), kStringsAt + static_cast<std::size_t>(std::min<std::int64_t>(
                                               strings_size, Pixels(info) + kLongestString)));
  }
  return block;
}

// Where every string is written whole, in the order decoded: the rows are handed on from
// here, and strings are copied from earlier output. Bytes behind the last string are
// scratch, overwritten by the strings that follow. When the output nears the end of the
// buffer, the row being filled and the latest history are moved down to the front.
class StringBuffer {
 public:
  StringBuffer(std::uint8_t* bytes, std::int32_t size, const ImageInfo& info, std::int32_t offset)
      : bytes_(bytes),
        move_limit_(size - kBehindLimit),
        width_(info.Width),
        offset_(offset),
        rows_(info.Height, (info.Flags & kInterlaceMask) != 0),
        row_end_(width_ == 0 ? kNever : width_) {}

  std::uint8_t* bytes() const { return bytes_; }
  // The output end at which the buffer has to move. Rows are handed on apart from the loop,
  // whenever it stops for other work, so a narrow picture does not stop it at every row.
  std::int32_t next_event() const { return move_limit_; }

  // Hands on every row the output has reached.
  void HandOnRows(std::int32_t end) {
    while (end >= row_end_) {
      RowOutput(bytes_ + row_start_, rows_.row(), width_, offset_);
      rows_.Advance();
      row_start_ = row_end_;
      row_end_ += width_;
    }
  }

  // Hands on every row the output has reached, and moves the buffer down when the output
  // nears its end. Returns how far the output moved down; the copies of the first `defined`
  // entries' strings move with it, or are gone when they were not kept.
  std::int32_t Advance(std::int32_t end, CodeTable& table, unsigned defined) {
    HandOnRows(end);
    if (end < move_limit_) return 0;

    std::int32_t keep_from = end - kHistory;
    if (width_ != 0) keep_from = std::min(keep_from, row_start_);
    std::memmove(bytes_, bytes_ + keep_from, static_cast<std::size_t>(end - keep_from));
    // Copies are found from the block's first byte.
    const auto kept = static_cast<std::uint32_t>(keep_from + kStringsAt);
    const auto shift = static_cast<std::uint32_t>(keep_from);
    for (unsigned code = 0; code < defined; ++code) {
      CodeEntry& e = table.entry[code];
      const std::uint32_t where = Where(e);
      if (e.length <= kHeadBytes || e.length == kNotAString || where == kNowhere) continue;
      e.last_and_where = LastAndWhere(Last(e), where >= kept ? where - shift : kNowhere);
    }
    if (width_ != 0) {  // with no rows there is no row to follow, however long the data
      row_start_ -= keep_from;
      row_end_ -= keep_from;
    }
    return keep_from;
  }

 private:
  static constexpr std::int32_t kNever = 0x7FFFFFFF;

  std::uint8_t* bytes_;
  std::int32_t move_limit_;
  std::uint16_t width_;
  std::int32_t offset_;
  RowOrder rows_;
  std::int32_t row_start_ = 0;
  std::int32_t row_end_;
};

// ---------------------------------------------------------------------------------------
// The loop over codes, built for each code width of 9 to 12 bits and once for the narrower
// ones, and the stretches of codes it is given.

// Why the run of codes stopped.
enum class Stop { NeedBits, Output, NoString };

// The decoder's state between runs of codes. The run itself works on copies in locals, with
// no call in its loop but for the rest of a long string, so that everything it needs can
// stay in registers; whatever else needs a call (a sub-block to read, a move of the buffer,
// a clear code) ends the run.
//
// The code that the previous string defines with the first pixel of the next string is
// prepared in the entry of the free code: all of it but that pixel, which the next string
// puts at the byte `pixel_byte` of the entry.
struct CodeState {
  std::uint32_t bit = 0;   // the next code's first bit in the joined sub-blocks
  std::uint32_t bits = 0;  // the bits held there
  std::int32_t end = 0;    // where the next string goes in the string buffer
  std::int32_t next_event = 0;
  unsigned free_code = 0;
  unsigned width = 0;
  unsigned code = 0;  // the code that ended the run when it is no string
  std::uint32_t pixel_byte = 0;
};

// Prepares `e` as the code that the string of the code whose entry lies at `code_at` (`head`,
// `length` pixels) defines with
// the first pixel of the next string; where the string was written is needed only when the
// new code is longer than a head, and written apart.
inline void Prepare(CodeEntry& e, std::uint64_t head, std::uint32_t code_at, std::uint32_t length) {
  e.head = head;
  e.length = static_cast<std::uint16_t>(length + 1);
  e.prefix = static_cast<std::uint16_t>(code_at);
}

// The codes from `bit` on, the first 4 bits up, so that each code's bits, masked, are its
// entry's byte offset. The load starts a byte early and still holds 49 bits of codes, four
// codes of 12 bits.
inline std::uint64_t EntryBitsAt(const std::uint8_t* bytes, std::uint32_t bit) {
  static_assert(kEntryShift < 8 && 64 - 7 - 8 >= 4 * kMaxCodeWidth);
  return Load64(bytes + bit / 8 - 1) >> (bit % 8 + 8 - kEntryShift);
}

// Decodes `count` codes of width `kWidth`, or fewer when one is no string of the table or
// the output reaches the move limit; a full table defines nothing more. Every position in the
// loop (of a code's bits, of a string, of a copy) counts from the block's first byte, so that
// the block's address is all it holds.
//
// The codes go eight at a time, four from each of two loads that hold at least 57 bits from
// their first. Eight codes take `kWidth` bytes, so both loads lie at the same byte and bit
// from the group's first byte in every group of the stretch, found once. The output is
// compared with the move limit once for the eight, so it may pass the limit by eight
// strings, which the buffer has room for; the last codes of a count not divisible by eight
// go one at a time.
//
// `kWidth` 0 is the loop for any width, taken from `state`: the narrow codes of pictures of
// few colours, which are not worth a build of the loop each.
template <bool kFull, unsigned kWidth>
[[gnu::noinline]] Stop RunStretch(CodeState& state, const std::uint32_t count,
                                  DecoderBlock& block) {
  static_assert(4 * kWidth <= 57);
  const std::uint32_t width = kWidth != 0 ? kWidth : state.width;
  const std::uint32_t mask = (1u << width) - 1;
  std::uint8_t* const base = reinterpret_cast<std::uint8_t*>(&block);
  // The table lies at the block's first byte, so an entry's offset in it is its address.
  static_assert(offsetof(BlockFront, table) == 0);
  const std::uint32_t first_bit = state.bit + kSubBlocksAt * 8;
  // The group's first byte, and where each of its loads lies from there.
  const std::uint8_t* group = base + first_bit / 8;
  const std::uint32_t first_shift = first_bit % 8;
  const std::uint32_t second_bit = first_shift + 4 * width;
  std::size_t end = static_cast<std::uint32_t>(state.end) + kStringsAt;
  const std::size_t next_event = static_cast<std::uint32_t>(state.next_event) + kStringsAt;
  // The entry the group's first code defines, prepared (the spare one when the table is full).
  // It is held as its byte offset, which the codes' own are compared with.
  std::size_t define_at = std::size_t{state.free_code} << kEntryShift;
  std::uint32_t pixel_byte = state.pixel_byte;
  std::uint64_t bits = 0;
  std::uint32_t stopped_at = 0;  // the place in its group of the code that is no string

  // Code `k` of a group, code `j` of its load, whose entry to define lies at a fixed place
  // from `define_at`: false when it is no string of the table.
  const auto decode = [&](auto k, auto j) __attribute__((always_inline)) {
    constexpr std::uint32_t kInGroup = decltype(k)::value;
    constexpr std::uint32_t kInLoad = decltype(j)::value;
    const std::size_t here_at = kFull ? define_at : define_at + kInGroup * sizeof(CodeEntry);
    auto* const here = reinterpret_cast<CodeEntry*>(base + here_at);
    // The code's entry, as its byte offset, straight from the bits.
    const std::size_t code_at =
        static_cast<std::uint32_t>(bits >> (kInLoad * width) & (mask << kEntryShift));
    const auto* const entry = reinterpret_cast<const CodeEntry*>(base + code_at);
    std::uint64_t head;
    std::size_t length;
    if (kFull || code_at < here_at) [[likely]] {
      head = entry->head;
      length = entry->length;
    } else {
      if (code_at != here_at) {
        stopped_at = kInGroup;
        return false;
      }
      // The code this very code defines: the previous string and its own first pixel.
      head = here->head;
      if (pixel_byte < kHeadBytes) head |= (head & 0xFF) << 8 * pixel_byte;
      length = here->length;
    }
    Store64(base + end, head);
    auto next_pixel_byte = static_cast<std::uint32_t>(length);
    CodeEntry* const next = kFull ? here : here + 1;
    // A string that fills its head defines a code longer than a head, which needs its copy.
    if (length >= kHeadBytes) [[unlikely]] {
      if (length == kNotAString) {  // the clear or the end code
        stopped_at = kInGroup;
        return false;
      }
      next_pixel_byte = kHeadBytes;
      next->last_and_where = static_cast<std::uint32_t>(end) << 8;
      // The rest of a string longer than its head.
      if (length > kHeadBytes) {
        WriteRest(base, end, code_at >> kEntryShift, length, block.front.table);
      }
    }

    // The prepared code gets this string's first pixel, and the next is prepared.
    reinterpret_cast<std::uint8_t*>(here)[pixel_byte] = static_cast<std::uint8_t>(head);
    Prepare(*next, head, code_at, static_cast<std::uint32_t>(length));
    pixel_byte = next_pixel_byte;
    end += length;
    return true;
  };
  using C0 = std::integral_constant<std::uint32_t, 0>;
  using C1 = std::integral_constant<std::uint32_t, 1>;
  using C2 = std::integral_constant<std::uint32_t, 2>;
  using C3 = std::integral_constant<std::uint32_t, 3>;
  using C4 = std::integral_constant<std::uint32_t, 4>;
  using C5 = std::integral_constant<std::uint32_t, 5>;
  using C6 = std::integral_constant<std::uint32_t, 6>;
  using C7 = std::integral_constant<std::uint32_t, 7>;

  Stop stop = Stop::NeedBits;
  const std::uint8_t* const last_group = group + count / kGroup * width;
  while (group != last_group) {
    bits = EntryBitsAt(group, first_shift);
    if (!decode(C0{}, C0{}) || !decode(C1{}, C1{}) || !decode(C2{}, C2{}) || !decode(C3{}, C3{})) {
      stop = Stop::NoString;
      break;
    }
    bits = EntryBitsAt(group, second_bit);
    if (!decode(C4{}, C0{}) || !decode(C5{}, C1{}) || !decode(C6{}, C2{}) || !decode(C7{}, C3{})) {
      stop = Stop::NoString;
      break;
    }
    group += width;
    if (!kFull) define_at += kGroup * sizeof(CodeEntry);
    if (end >= next_event) {
      stop = Stop::Output;
      break;
    }
  }
  std::uint32_t bit = static_cast<std::uint32_t>(group - base) * 8 + first_shift;
  if (stop == Stop::NeedBits) {
    for (std::uint32_t left = count % kGroup; left != 0; --left) {
      bits = EntryBitsAt(base, bit);
      if (!decode(C0{}, C0{})) {
        stop = Stop::NoString;
        break;
      }
      bit += width;
      if (!kFull) define_at += sizeof(CodeEntry);
      if (end >= next_event) {
        stop = Stop::Output;
        break;
      }
    }
  }
  if (stop == Stop::NoString) {
    bit += stopped_at * width;
    if (!kFull) define_at += stopped_at * sizeof(CodeEntry);
    state.code = CodeAt(base, bit, mask);
  }

  state.bit = bit - kSubBlocksAt * 8;
  state.end = static_cast<std::int32_t>(end - kStringsAt);
  state.free_code = static_cast<unsigned>(define_at >> kEntryShift);
  state.pixel_byte = pixel_byte;
  return stop;
}

using Stretch = Stop (*)(CodeState&, std::uint32_t, DecoderBlock&);
constexpr unsigned kFirstWidth = 3;
// Codes of 9 bits and more, those of pictures of 256 colours, have a build of the loop each.
constexpr unsigned kFirstBuiltWidth = 9;
template <std::size_t... kFrom3>
constexpr std::array<Stretch, sizeof...(kFrom3)> StretchesByWidth(std::index_sequence<kFrom3...>) {
  return {(kFirstWidth + kFrom3 < kFirstBuiltWidth ? &RunStretch<false, 0>
                                                   : &RunStretch<false, kFirstWidth + kFrom3>)...};
}
// The stretch of a table that still defines codes, by its width less 3.
constexpr auto kStretches =
    StretchesByWidth(std::make_index_sequence<kMaxCodeWidth - kFirstWidth + 1>{});

// Decodes codes while each is a string of the table and the output has not reached the move
// limit. Called only with a previous string. The codes come in stretches, counted once: as
// many as the held bits have whole, and no more than can be defined before the code width
// grows (a full table has the widest codes).
Stop RunCodes(CodeState& state, DecoderBlock& block) {
  for (;;) {
    const std::uint32_t whole = (state.bits - state.bit) / state.width;
    if (whole == 0) return Stop::NeedBits;
    Stop stop;
    if (state.free_code == kMaxCodes) {
      stop = RunStretch<true, kMaxCodeWidth>(state, whole, block);
    } else {
      const std::uint32_t definable = (1u << state.width) - state.free_code;
      stop = kStretches[state.width - kFirstWidth](state, std::min(whole, definable), block);
      if (state.free_code == (1u << state.width) && state.width < kMaxCodeWidth) ++state.width;
    }
    if (stop != Stop::NeedBits) return stop;
  }
}

}  // namespace

GifResult DecodeLzw(ByteSource& file, int min_code_size, const ImageInfo& info,
                    std::int32_t offset) {
  if (min_code_size < 2 || min_code_size > 8) return GifResult::BadCodeSize;
  const unsigned clear_code = 1u << min_code_size;
  const unsigned end_code = clear_code + 1;
  const unsigned first_width = static_cast<unsigned>(min_code_size) + 1;

  const std::int32_t strings_size = StringBufferSize(info);
  const BlockPointer taken = TakeBlock(info, strings_size);
  DecoderBlock& block = *taken;
  CodeTable& table = block.front.table;
  std::uint8_t* const out = block.strings();
  StringBuffer strings(out, strings_size, info, offset);
  JoinedSubBlocks data(file, block.front.sub_blocks);

  for (unsigned code = 0; code < clear_code; ++code) {
    table.entry[code] = {code, LastAndWhere(static_cast<std::uint8_t>(code), kNowhere), 1, 0};
  }
  table.entry[clear_code] = {0, 0, kNotAString, 0};
  table.entry[end_code] = {0, 0, kNotAString, 0};

  CodeState state;
  state.next_event = strings.next_event();

  // Every row the output has reached is handed on before the next sub-block is read and
  // before the decoder returns, so what a reader failing there or a caller sees is the same
  // as when each row is handed on the moment it is complete.
  const auto read_next = [&] {
    strings.HandOnRows(state.end);
    state.bit = data.ReadNext(state.bit);
    if (state.bit == JoinedSubBlocks::kDataEnded) return false;
    state.bits = data.bits();
    return true;
  };
  const auto finish = [&](GifResult result) {
    strings.HandOnRows(state.end);
    return result;
  };
  // The next code, reading a sub-block when it needs one; false when the data ran out.
  const auto fetch = [&](unsigned& code) {
    while (state.bit + state.width > state.bits) {
      if (!read_next()) return false;
    }
    code = CodeAt(data.bytes(), state.bit, (1u << state.width) - 1);
    state.bit += state.width;
    return true;
  };
  const auto hand_on = [&] {
    // The prepared entry of the free code moves with the defined ones.
    const std::int32_t moved = strings.Advance(state.end, table, state.free_code + 1);
    state.end -= moved;
    state.next_event = strings.next_event();
  };

  for (;;) {
    // After a clear code, and at the start: no previous code.
    state.free_code = clear_code + 2;
    state.width = first_width;
    unsigned code;
    do {
      if (!fetch(code)) return finish(GifResult::DataEnded);
      // A partly filled row is dropped.
      if (code == end_code) return finish(GifResult::Decoded);
      if (code > state.free_code) return finish(GifResult::CodeAboveFree);
    } while (code == clear_code);
    if (code == state.free_code) return finish(GifResult::FreeCodeFirst);

    // A single pixel (every other code is above the free code), the previous string of the
    // next code.
    Store64(out + state.end, code);
    Prepare(table.entry[state.free_code], code, code << kEntryShift, 1);
    state.pixel_byte = NextPixelByte(1);
    state.end += 1;
    if (state.end >= state.next_event) hand_on();

    for (bool cleared = false; !cleared;) {
      switch (RunCodes(state, block)) {
        case Stop::NeedBits:
          if (!read_next()) return finish(GifResult::DataEnded);
          break;
        case Stop::Output:
          hand_on();
          break;
        case Stop::NoString:
          // The output may have passed the move limit within the last group of codes.
          if (state.end >= state.next_event) hand_on();
          // The clear or end code, or a code above the free code; the end code is below it.
          if (state.code == end_code) return finish(GifResult::Decoded);
          if (state.code > state.free_code) return finish(GifResult::CodeAboveFree);
          state.bit += state.width;
          cleared = true;
          break;
      }
    }
  }
}

}  // namespace maskgen
