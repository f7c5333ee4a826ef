#include "maskgen/picture/lzw_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "maskgen/picture/row_order.h"
#include "maskgen/resident_memory.h"

namespace maskgen {
namespace {

constexpr CodeSite kSiteLengthByte{0x0002, 0x0010};
constexpr CodeSite kSiteSubBlock{0x0002, 0x0020};
constexpr CodeSite kSiteCodeTable{0x0002, 0x0030};
constexpr CodeSite kSiteStrings{0x0002, 0x0060};

constexpr unsigned kMaxCodes = 4096;
constexpr unsigned kMaxCodeWidth = 12;
// No string is longer than this: each defined code is one pixel longer than a smaller code.
constexpr std::int32_t kLongestString = kMaxCodes;

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store64(std::uint8_t* p, std::uint64_t v) {
  std::memcpy(p, &v, sizeof v);
}

// The code of `mask` bits starting at `bit`: codes are packed least significant bit first,
// and the bytes hold at least 8 from the code's first byte on.
inline unsigned CodeAt(const std::uint8_t* bytes, std::uint32_t bit, std::uint32_t mask) {
  return static_cast<unsigned>(Load64(bytes + bit / 8) >> (bit % 8)) & mask;
}

// ---------------------------------------------------------------------------------------
// The code stream. Sub-blocks are joined without their length bytes, so a code is taken
// from wherever it lies with one unaligned 8-byte load. A sub-block is read whole when a code
// first needs one of its bits, exactly as a byte-at-a-time reader would read it, so what is
// read, and where the data is found to end or fail, is the same.
class JoinedSubBlocks {
 public:
  // Left over from the last sub-block (under 12 bits, so at most 2 bytes), one sub-block,
  // and room for the 8-byte load behind the last byte.
  static constexpr std::size_t kCapacity = 8 + 255 + 8;
  static constexpr std::uint32_t kDataEnded = 0xFFFFFFFF;

  explicit JoinedSubBlocks(ByteSource& file) : file_(file) {}

  const std::uint8_t* bytes() const { return bytes_; }
  std::uint32_t bits() const { return count_ * 8; }

  // Drops the bytes before `bit` and reads the next sub-block behind what is left; returns
  // where `bit` now lies, or kDataEnded when the data ran out: a zero length byte, or a
  // sub-block shorter than its length byte.
  std::uint32_t ReadNext(std::uint32_t bit) {
    const std::uint32_t used = bit / 8;
    const std::uint32_t kept = count_ - used;
    for (std::uint32_t i = 0; i < kept; ++i) bytes_[i] = bytes_[used + i];
    count_ = kept;
    const std::uint8_t length = file_.ReadByte(kSiteLengthByte);
    if (length == 0) return kDataEnded;
    if (file_.ReadCounted(bytes_ + count_, length, kSiteSubBlock) < length) return kDataEnded;
    count_ += length;
    return bit - used * 8;
  }

 private:
  ByteSource& file_;
  std::uint8_t bytes_[kCapacity] = {};
  std::uint32_t count_ = 0;
};

// ---------------------------------------------------------------------------------------
// The code table. Each entry carries its string's first 8 pixels (the head, zero behind a
// shorter string's end), so a string of 8 pixels or fewer, nearly every string of a detailed
// picture, is one 8-byte store with nothing loaded from earlier output. The rest of a longer
// string is copied from where the string lies in full in the decoded pixels, in 16-byte
// pieces. The entry's `about` word holds the length (bits 0-31; 0 marks the clear and end
// codes) and where that copy lies (32-63). Prefix codes and last pixels are kept apart, for
// writing a string whose copy is gone.
//
// Entries above the free code are left as they are at a clear code, and from one picture to
// the next; codes above the free code are refused before their entry counts.
struct CodeEntry {
  std::uint64_t head;
  std::uint64_t about;
};

constexpr std::uint32_t kNowhere = 0xFFFFFFFF;

constexpr std::uint32_t Length(std::uint64_t about) {
  return static_cast<std::uint32_t>(about);
}
constexpr std::uint32_t Where(std::uint64_t about) {
  return static_cast<std::uint32_t>(about >> 32);
}
constexpr std::uint64_t MakeAbout(std::uint32_t length, std::uint32_t where) {
  return length | std::uint64_t{where} << 32;
}
// A string of `length` pixels (8 or fewer) gets one more behind it in its head by
// `(pixel << 8) << place`: at byte `length`, or shifted out of the head when it is full.
constexpr unsigned HeadPlace(std::uint32_t length) {
  return 8 * length - 8;
}
constexpr unsigned kFullHead = HeadPlace(8);

// One entry more than there are codes: once the table is full, each code still writes the
// entry it would define, to the spare one, where it is never used.
constexpr std::size_t kTableEntries = kMaxCodes + 1;

// The whole table in one block, so that the loop holds one address for all of it.
struct CodeTable {
  CodeEntry entry[kTableEntries];
  std::uint16_t prefix[kTableEntries];
  std::uint8_t last[kTableEntries];
};

constexpr std::size_t kPiece = 16;

inline void CopyPiece(std::uint8_t* to, const std::uint8_t* from) {
  std::uint8_t piece[kPiece];
  std::memcpy(piece, from, kPiece);
  std::memcpy(to, piece, kPiece);
}

// Writes the string of `code` (of `length` pixels) back to front along its prefixes.
void WriteByPrefixes(std::uint8_t* to, unsigned code, std::uint32_t length,
                     const CodeTable& table, unsigned clear_code) {
  std::uint8_t* p = to + length - 1;
  while (code >= clear_code) {
    *p-- = table.last[code];
    code = table.prefix[code];
  }
  *p = static_cast<std::uint8_t>(code);
}

// ---------------------------------------------------------------------------------------
// The decoder's two blocks, kept from one picture to the next in a process. A fresh process
// has none of their pages yet and writes all of them, so when a block is taken they are asked
// for at once; later pictures find them in place.
class DecoderBlocks {
 public:
  static constexpr std::int32_t kHistory = 32 * 1024;
  static constexpr std::int32_t kRoom = 128 * 1024;

  CodeTable& Table() {
    if (table_ == nullptr) {
      table_.reset(new (std::nothrow) CodeTable);
      if (table_ == nullptr) FailureStop(kErrorOutOfMemory, kSiteCodeTable);
      MakeResident(table_.get(), sizeof(CodeTable));
      std::memset(static_cast<void*>(table_.get()), 0, sizeof(CodeTable));
    }
    return *table_;
  }

  // The string buffer for an image of `info`'s size: room for a row or the kept history,
  // whichever is more, for the output decoded before the next move, and for one string and
  // the piece behind it.
  std::uint8_t* Strings(const ImageInfo& info, std::int32_t& size) {
    size = std::max<std::int32_t>(info.Width, kHistory) + kRoom + kLongestString +
           static_cast<std::int32_t>(kPiece);
    if (size > strings_size_) {
      strings_.reset();
      strings_size_ = 0;
      strings_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
      if (strings_ == nullptr) FailureStop(kErrorOutOfMemory, kSiteStrings);
      strings_size_ = size;
      // The picture's pixels pass through the buffer from the front: as far as they reach,
      // its pages are all written.
      const std::int64_t pixels = std::int64_t{info.Width} * info.Height;
      MakeResident(strings_.get(), static_cast<std::size_t>(std::min<std::int64_t>(
                                       size, pixels + kLongestString)));
    }
    return strings_.get();
  }

 private:
  std::unique_ptr<CodeTable> table_;
  std::unique_ptr<std::uint8_t[]> strings_;
  std::int32_t strings_size_ = 0;
};

DecoderBlocks blocks;

// Where every string is written whole, in the order decoded: the rows are handed on from
// here, and strings are copied from earlier output. Bytes behind the last string are
// scratch, overwritten by the strings that follow. When the output nears the end of the
// buffer, the row being filled and the latest history are moved down to the front.
class StringBuffer {
 public:
  StringBuffer(std::uint8_t* bytes, std::int32_t size, const ImageInfo& info, std::int32_t offset)
      : bytes_(bytes),
        move_limit_(size - kLongestString - static_cast<std::int32_t>(kPiece)),
        width_(info.Width),
        offset_(offset),
        rows_(info.Height, (info.Flags & 0x40) != 0),
        row_end_(width_ == 0 ? kNever : width_) {}

  std::uint8_t* bytes() const { return bytes_; }
  // The output end at which Advance has work to do.
  std::int32_t next_event() const { return std::min(row_end_, move_limit_); }

  // Hands on every row the output has reached, and moves the buffer down when the output
  // nears its end. Returns how far the output moved down; the copies of the first `defined`
  // entries move with it, or are gone when they were not kept.
  std::int32_t Advance(std::int32_t end, CodeTable& table, unsigned defined) {
    while (end >= row_end_) {
      RowOutput(bytes_ + row_start_, rows_.row(), width_, offset_);
      rows_.Advance();
      row_start_ = row_end_;
      row_end_ += width_;
    }
    if (end < move_limit_) return 0;

    std::int32_t keep_from = end - DecoderBlocks::kHistory;
    if (width_ != 0) keep_from = std::min(keep_from, row_start_);
    std::memmove(bytes_, bytes_ + keep_from, static_cast<std::size_t>(end - keep_from));
    const auto kept = static_cast<std::uint32_t>(keep_from);
    for (unsigned code = 0; code < defined; ++code) {
      std::uint64_t& about = table.entry[code].about;
      const std::uint32_t where = Where(about);
      if (where == kNowhere) continue;
      about = MakeAbout(Length(about), where >= kept ? where - kept : kNowhere);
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

// Why the run of codes stopped.
enum class Stop { NeedBits, Output, NoString };

// The previous string, from which the next code is defined: that string and the first pixel
// of the string after it.
struct Previous {
  std::uint64_t head = 0;
  std::uint64_t about = 0;  // of the code it defines: one pixel longer, the same copy
  unsigned code = 0;
  unsigned place = 0;  // HeadPlace of its length, or kFullHead
};

// The codes of one stretch, taken from the joined sub-blocks at once: as many as those hold
// whole, and no more than can be defined before the code width grows. The most there can be
// is at the smallest width, 3 bits; the code before the first is kept at index 0, as the
// prefix of the first code to be defined.
struct Stretch {
  static constexpr std::uint32_t kMost = JoinedSubBlocks::kCapacity * 8 / 3;
  // One more behind the last, read (and not used) when the last one ends a run.
  std::uint16_t codes[kMost + 2] = {};
  std::uint32_t next = 1;  // the next code to decode, at the bit of the decoder's state
  std::uint32_t end = 1;   // behind the last code taken

  bool empty() const { return next == end; }
  void Drop() { next = end = 1; }
};

// The decoder's state between runs of codes. The run itself works on copies in locals, with
// no call in its loop, so that everything it needs can stay in registers; whatever needs a
// call (a sub-block to read, rows to hand on, a clear code) ends the run.
struct CodeState {
  std::uint32_t bit = 0;   // the next code's first bit in the joined sub-blocks
  std::uint32_t bits = 0;  // the bits held there
  std::int32_t end = 0;    // where the next string goes in the string buffer
  std::int32_t next_event = 0;
  unsigned free_code = 0;
  unsigned width = 0;
  unsigned code = 0;  // the code that ended the run when it is no string
  Previous previous;
  Stretch stretch;
};

// Decodes the codes of the stretch, or fewer when one is no string of the table or the output
// reaches the next row end or the move limit; a full table defines nothing more.
template <bool kFull>
[[gnu::noinline]] Stop RunStretch(CodeState& state, std::uint8_t* const out, CodeTable& table,
                const unsigned clear_code) {
  const std::uint16_t* const first_code = state.stretch.codes + state.stretch.next;
  const std::uint16_t* const last_code = state.stretch.codes + state.stretch.end;
  const std::uint16_t* p = first_code;
  std::size_t end = static_cast<std::uint32_t>(state.end);
  const std::size_t next_event = static_cast<std::uint32_t>(state.next_event);
  unsigned free_code = state.free_code;
  std::uint64_t previous_head = state.previous.head;
  std::uint64_t previous_about = state.previous.about;
  unsigned previous_place = state.previous.place;
  Stop stop = Stop::NeedBits;

  do {
    const unsigned code = *p;
    CodeEntry entry;
    if (kFull || code < free_code) [[likely]] {
      entry = table.entry[code];
    } else {
      if (code != free_code) {
        stop = Stop::NoString;
        break;
      }
      // The code this very code defines: the previous string and its own first pixel.
      entry.head = previous_head | ((previous_head & 0xFF) << 8) << previous_place;
      entry.about = previous_about;
    }
    const std::uint32_t length = Length(entry.about);
    std::uint8_t* const to = out + end;
    Store64(to, entry.head);
    unsigned place = HeadPlace(length);
    if (length - 1 >= 8) [[unlikely]] {
      if (length == 0) {  // the clear or the end code
        stop = Stop::NoString;
        break;
      }
      place = kFullHead;
      const std::uint32_t where = Where(entry.about);
      if (where != kNowhere) [[likely]] {
        // The copy lies wholly before where it is written, except for the code just
        // defined, whose copy is the previous string and runs into this one by one pixel:
        // the first, which the head has written.
        const std::uint8_t* const from = out + where;
        for (std::uint32_t done = 8; done < length; done += kPiece) {
          CopyPiece(to + done, from + done);
        }
      } else {
        // Its copy fell out of the kept output: written once by its prefixes, then copied
        // from here again.
        WriteByPrefixes(to, code, length, table, clear_code);
        table.entry[code].about = MakeAbout(length, static_cast<std::uint32_t>(end));
      }
    }

    const std::uint64_t first = entry.head & 0xFF;
    table.entry[free_code] = {previous_head | (first << 8) << previous_place, previous_about};
    table.prefix[free_code] = p[-1];
    table.last[free_code] = static_cast<std::uint8_t>(first);
    if (!kFull) ++free_code;
    previous_head = entry.head;
    previous_about = MakeAbout(length + 1, static_cast<std::uint32_t>(end));
    previous_place = place;
    end += length;
    ++p;
    if (end >= next_event) {
      stop = Stop::Output;
      break;
    }
  } while (p != last_code);

  const auto done = static_cast<std::uint32_t>(p - first_code);
  state.code = *p;  // read only when it ended the run
  state.stretch.next += done;
  state.bit += done * state.width;
  state.end = static_cast<std::int32_t>(end);
  state.free_code = free_code;
  state.previous = {previous_head, previous_about, p[-1], previous_place};
  return stop;
}

// Takes the next stretch of codes; false when the held bits have no whole code.
bool TakeStretch(CodeState& state, const std::uint8_t* const in) {
  const unsigned width = state.width;
  std::uint32_t count = (state.bits - state.bit) / width;
  if (state.free_code != kMaxCodes) count = std::min(count, (1u << width) - state.free_code);
  if (count == 0) return false;
  Stretch& stretch = state.stretch;
  stretch.codes[0] = static_cast<std::uint16_t>(state.previous.code);
  const std::uint32_t mask = (1u << width) - 1;
  std::uint32_t bit = state.bit;
  for (std::uint32_t i = 1; i <= count; ++i, bit += width) {
    stretch.codes[i] = static_cast<std::uint16_t>(CodeAt(in, bit, mask));
  }
  stretch.next = 1;
  stretch.end = count + 1;
  return true;
}

// Decodes codes while each is a string of the table and the output has not reached the next
// row end or the move limit. Called only with a previous string.
Stop RunCodes(CodeState& state, const std::uint8_t* const in, std::uint8_t* const out,
              CodeTable& table, const unsigned clear_code) {
  for (;;) {
    if (state.stretch.empty() && !TakeStretch(state, in)) return Stop::NeedBits;
    Stop stop;
    if (state.free_code == kMaxCodes) {
      stop = RunStretch<true>(state, out, table, clear_code);
    } else {
      stop = RunStretch<false>(state, out, table, clear_code);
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

  CodeTable& table = blocks.Table();
  std::int32_t size = 0;
  std::uint8_t* const out = blocks.Strings(info, size);
  StringBuffer strings(out, size, info, offset);
  JoinedSubBlocks data(file);

  for (unsigned code = 0; code < clear_code; ++code) {
    table.entry[code] = {code, MakeAbout(1, kNowhere)};
    table.last[code] = static_cast<std::uint8_t>(code);
  }
  table.entry[clear_code] = {0, 0};
  table.entry[end_code] = {0, 0};

  CodeState state;
  state.next_event = strings.next_event();

  // The next code, reading a sub-block when it needs one; false when the data ran out.
  const auto fetch = [&](unsigned& code) {
    while (state.bit + state.width > state.bits) {
      state.bit = data.ReadNext(state.bit);
      if (state.bit == JoinedSubBlocks::kDataEnded) return false;
      state.bits = data.bits();
    }
    code = CodeAt(data.bytes(), state.bit, (1u << state.width) - 1);
    state.bit += state.width;
    return true;
  };
  const auto hand_on = [&] {
    const std::int32_t moved = strings.Advance(state.end, table, state.free_code);
    state.end -= moved;
    // The previous string is the latest output, always kept.
    state.previous.about -= std::uint64_t{static_cast<std::uint32_t>(moved)} << 32;
    state.next_event = strings.next_event();
  };

  for (;;) {
    // After a clear code, and at the start: no previous code.
    state.free_code = clear_code + 2;
    state.width = first_width;
    unsigned code;
    do {
      if (!fetch(code)) return GifResult::DataEnded;
      if (code == end_code) return GifResult::Decoded;  // a partly filled row is dropped
      if (code > state.free_code) return GifResult::CodeAboveFree;
    } while (code == clear_code);
    if (code == state.free_code) return GifResult::FreeCodeFirst;

    // A single pixel (every other code is above the free code), the previous string of the
    // next code.
    Store64(out + state.end, code);
    state.previous = {code, MakeAbout(2, static_cast<std::uint32_t>(state.end)), code,
                      HeadPlace(1)};
    state.end += 1;
    if (state.end >= state.next_event) hand_on();

    for (bool cleared = false; !cleared;) {
      switch (RunCodes(state, data.bytes(), out, table, clear_code)) {
        case Stop::NeedBits:
          state.bit = data.ReadNext(state.bit);
          if (state.bit == JoinedSubBlocks::kDataEnded) return GifResult::DataEnded;
          state.bits = data.bits();
          break;
        case Stop::Output:
          hand_on();
          break;
        case Stop::NoString:
          // The clear or end code, or a code above the free code; the end code is below it.
          if (state.code == end_code) return GifResult::Decoded;
          if (state.code > state.free_code) return GifResult::CodeAboveFree;
          state.bit += state.width;
          state.stretch.Drop();  // the codes taken behind the clear code are of another width
          cleared = true;
          break;
      }
    }
  }
}

}  // namespace maskgen
