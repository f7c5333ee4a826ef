#include "maskgen/picture/lzw_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "maskgen/code_sites.h"
#include "maskgen/resident_memory.h"

namespace maskgen {
namespace {

constexpr unsigned kMaxCodes = 4096;
constexpr unsigned kMaxCodeWidth = 12;
// No string is longer than this: each defined code is one pixel longer than a smaller code.
constexpr std::int32_t kLongestString = kMaxCodes;

// Rows of an interlaced image: pass 0 every 8th row from 0, pass 1 every 8th from 4, pass 2
// every 4th from 2, pass 3 every 2nd from 1; pass 4 hands every further row on as row 0.
constexpr std::uint16_t kInterlaceStep[5] = {8, 8, 4, 2, 0};
constexpr std::uint16_t kInterlaceStart[5] = {0, 4, 2, 1, 0};
constexpr int kLastPass = 4;

// A fresh process has none of the pages of the picture's blocks yet and writes all of them,
// so for its first picture they are asked for at once. The blocks of later pictures mostly
// come back from the heap with their pages in place, where the request would only cost time.
bool first_picture = true;

template <typename T>
std::unique_ptr<T[]> TakeBlock(std::size_t count, CodeSite at) {
  T* block = new (std::nothrow) T[count];
  if (block == nullptr) FailureStop(kErrorOutOfMemory, at);
  return std::unique_ptr<T[]>(block);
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
    const std::uint8_t length = file_.ReadByte(kSiteRasterLength);
    if (length == 0) return kDataEnded;
    if (file_.ReadCounted(bytes_ + count_, length, kSiteRasterData) < length) return kDataEnded;
    count_ += length;
    return bit - used * 8;
  }

 private:
  ByteSource& file_;
  std::uint8_t bytes_[kCapacity] = {};
  std::uint32_t count_ = 0;
};

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// ---------------------------------------------------------------------------------------
// The code table. For each code it keeps the prefix and the last pixel of its string, and in
// one 64-bit entry the string's length, its first pixel and where a whole copy of the string
// lies in the decoded pixels. A string is copied from there in 16-byte pieces instead of being
// built by walking its prefixes. The entry is always written whole, so that reading it back
// soon after never waits for parts of earlier stores. Bits 0 to 31 of an entry say where the
// copy lies (an offset in the string buffer, or kNowhere), bits 32 to 47 hold the length and
// bits 48 to 55 the first pixel.
//
// A length of 0 marks the clear and end codes. Entries above the free code are left as they
// are at a clear code; codes above the free code are refused before their entry counts.
using CodeEntry = std::uint64_t;
constexpr std::uint32_t kNowhere = 0xFFFFFFFF;
constexpr CodeEntry kWhereBits = 0xFFFFFFFF;
constexpr CodeEntry kOneLonger = CodeEntry{1} << 32;
constexpr CodeEntry kNoString = 0;

constexpr CodeEntry MakeEntry(std::uint32_t where, std::uint32_t length, std::uint8_t first) {
  return where | CodeEntry{length} << 32 | CodeEntry{first} << 48;
}
constexpr std::uint32_t Where(CodeEntry e) {
  return static_cast<std::uint32_t>(e);
}
constexpr std::uint32_t Length(CodeEntry e) {
  return static_cast<std::uint16_t>(e >> 32);
}
constexpr std::uint8_t First(CodeEntry e) {
  return static_cast<std::uint8_t>(e >> 48);
}

// The table in one block, so the loop holds one address for all of it. One entry more than
// there are codes: once the table is full, the code after the last is still prepared and
// completed each time, and never used.
struct CodeTable {
  CodeEntry entry[kMaxCodes + 1];
  std::uint16_t prefix[kMaxCodes + 1];
  std::uint8_t last[kMaxCodes + 1];
};

constexpr std::size_t kPiece = 16;

inline void CopyPiece(std::uint8_t* to, const std::uint8_t* from) {
  std::uint8_t piece[kPiece];
  std::memcpy(piece, from, kPiece);
  std::memcpy(to, piece, kPiece);
}

// Writes the string of `code` (of `length` pixels) back to front along its prefixes.
void WriteByPrefixes(std::uint8_t* to, unsigned code, std::uint32_t length, const CodeTable& table,
                     unsigned clear_code) {
  std::uint8_t* p = to + length - 1;
  while (code >= clear_code) {
    *p-- = table.last[code];
    code = table.prefix[code];
  }
  *p = static_cast<std::uint8_t>(code);
}

// ---------------------------------------------------------------------------------------
// The decoded pixels, in one buffer in the order they are decoded. The rows are handed on from
// here, and each string is copied from an earlier copy of it here. A one-pixel code is copied
// like any other, from the first bytes of the buffer: what it copies there does not matter,
// since the last pixel of every string is written on its own, and the same aligned bytes for
// all one-pixel codes load fastest. When the output nears the end of the buffer, the row being
// filled and the latest output are moved down to the front.
class StringBuffer {
 public:
  static constexpr std::int32_t kLiterals = 64;
  // What is kept of earlier output when the buffer is moved down, besides the row being
  // filled. Codes whose copy falls out of it are written by walking their prefixes, once.
  static constexpr std::int32_t kHistory = 32 * 1024;
  static constexpr std::int32_t kRoom = 128 * 1024;

  StringBuffer(const ImageInfo& info, std::int32_t offset, CodeSite at, bool fresh)
      : size_(kLiterals + std::max<std::int32_t>(info.Width, kHistory) + kRoom + kLongestString +
              static_cast<std::int32_t>(kPiece)),
        bytes_(TakeBlock<std::uint8_t>(static_cast<std::size_t>(size_), at)),
        move_limit_(size_ - kLongestString - static_cast<std::int32_t>(kPiece)),
        width_(info.Width),
        height_(info.Height),
        interlaced_((info.Flags & kInterlaceMask) != 0),
        offset_(offset),
        row_start_(kLiterals),
        row_end_(width_ == 0 ? kNever : kLiterals + width_) {
    // Only the bytes the one-pixel codes copy are read before they are written; the rest is
    // written before any of it is handed on or copied into a string (a piece may carry bytes
    // past a string's end along, which the next strings overwrite).
    std::memset(bytes_.get(), 0, kLiterals);
    // The picture's pixels pass through the buffer from the front: as far as they reach, its
    // pages are all written, so in fresh memory they are had at once.
    if (fresh) {
      const std::int64_t pixels = std::int64_t{info.Width} * info.Height;
      MakeResident(bytes_.get(), static_cast<std::size_t>(std::min<std::int64_t>(
                                     size_, kLiterals + pixels + kLongestString)));
    }
  }

  std::uint8_t* bytes() const { return bytes_.get(); }
  // The output end at which Advance has work to do.
  std::int32_t next_event() const { return std::min(row_end_, move_limit_); }

  // Hands on every row the output has reached, and moves the buffer down when the output
  // nears its end. Returns the output end, moved along; table entries move with it, and
  // lose their copy when it was not kept.
  std::int32_t Advance(std::int32_t end, CodeTable& table, unsigned entries) {
    while (end >= row_end_) {
      RowOutput(bytes_.get() + row_start_, y_, width_, offset_);
      AdvanceRow();
      row_start_ = row_end_;
      row_end_ += width_;
    }
    if (end < move_limit_) return end;

    std::int32_t keep_from = end - kHistory;
    if (width_ != 0) keep_from = std::min(keep_from, row_start_);
    const std::int32_t shift = keep_from - kLiterals;
    std::memmove(bytes_.get() + kLiterals, bytes_.get() + keep_from,
                 static_cast<std::size_t>(end - keep_from));
    for (unsigned code = 0; code < entries; ++code) {
      CodeEntry& e = table.entry[code];
      const std::uint32_t where = Where(e);
      if (where == kNowhere || where < static_cast<std::uint32_t>(kLiterals)) continue;
      const std::uint32_t moved =
          where >= static_cast<std::uint32_t>(keep_from) ? where - shift : kNowhere;
      e = (e & ~kWhereBits) | moved;
    }
    if (width_ != 0) {  // with no rows there is no row to follow, however long the data
      row_start_ -= shift;
      row_end_ -= shift;
    }
    return end - shift;
  }

 private:
  static constexpr std::int32_t kNever = 0x7FFFFFFF;

  // y is a 16-bit counter: it wraps from 65535 to 0.
  void AdvanceRow() {
    if (!interlaced_) {
      ++y_;
      return;
    }
    y_ = static_cast<std::uint16_t>(y_ + kInterlaceStep[pass_]);
    if (y_ >= height_) {
      pass_ = std::min(pass_ + 1, kLastPass);
      while (pass_ < kLastPass && kInterlaceStart[pass_] >= height_) ++pass_;
      y_ = kInterlaceStart[pass_];
    }
  }

  std::int32_t size_;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::int32_t move_limit_;
  std::uint16_t width_;
  std::uint16_t height_;
  bool interlaced_;
  std::int32_t offset_;
  std::int32_t row_start_;
  std::int32_t row_end_;
  std::uint16_t y_ = 0;
  int pass_ = 0;
};

// Why the run of codes stopped.
enum class Stop { NeedBits, Output, NoString };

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
};

// Decodes codes while each is a string of the table and the output has not reached the next
// row end or the move limit. Called only with a previous code (the prepared free code).
Stop RunCodes(CodeState& state, const std::uint8_t* const in, std::uint8_t* const out,
              CodeTable& table, const unsigned clear_code) {
  std::uint32_t bit = state.bit;
  const std::uint32_t bits = state.bits;
  std::int32_t end = state.end;
  const std::int32_t next_event = state.next_event;
  unsigned free_code = state.free_code;
  unsigned width = state.width;
  std::uint32_t mask = (1u << width) - 1;
  // The last bit position from which a whole code can be taken.
  std::int32_t last_start = static_cast<std::int32_t>(bits) - static_cast<std::int32_t>(width);
  CodeEntry* const entries = table.entry;
  Stop stop;

  for (;;) {
    if (static_cast<std::int32_t>(bit) > last_start) {
      stop = Stop::NeedBits;
      break;
    }
    const unsigned code = static_cast<unsigned>(Load64(in + bit / 8) >> (bit % 8)) & mask;
    const CodeEntry entry = entries[code];
    const std::uint32_t length = Length(entry);
    if (length == 0 || code > free_code) {
      state.code = code;
      stop = Stop::NoString;
      break;
    }
    bit += width;

    // The code prepared by the previous step becomes the previous string plus the first pixel
    // of this one. When this code is the prepared code itself, that pixel is the previous
    // string's first, which the prepared entry already holds. Once every code is defined, the
    // spare entry behind the table takes the pixel, and nothing reads it.
    table.last[free_code] = First(entry);
    ++free_code;
    if (free_code > mask) {
      if (width < kMaxCodeWidth) {
        ++width;
        mask = (1u << width) - 1;
        last_start -= 1;
      } else {
        free_code = kMaxCodes;  // the table is full: nothing more is defined
      }
    }

    // The string is copied from its earlier copy in 16-byte pieces; the bytes a piece carries
    // past the string's end are overwritten by the strings that follow. Every copy lies wholly
    // before the place it is copied to, except that of the code just prepared: its copy is the
    // previous string, which runs on into this one. So the last pixel of every string is
    // written on its own, from the table.
    std::uint8_t* const to = out + end;
    if (Where(entry) != kNowhere) [[likely]] {
      const std::uint8_t* const from = out + Where(entry);
      CopyPiece(to, from);
      for (std::uint32_t done = kPiece; done < length; done += kPiece) {
        CopyPiece(to + done, from + done);
      }
      to[length - 1] = table.last[code];
    } else {
      // Its copy fell out of the kept output: written once by its prefixes, then copied
      // from here again.
      WriteByPrefixes(to, code, length, table, clear_code);
      entries[code] = (entry & ~kWhereBits) | static_cast<std::uint32_t>(end);
    }
    entries[free_code] = (entry & ~kWhereBits) + kOneLonger + static_cast<std::uint32_t>(end);
    table.prefix[free_code] = static_cast<std::uint16_t>(code);
    end += static_cast<std::int32_t>(length);
    if (end >= next_event) {
      stop = Stop::Output;
      break;
    }
  }
  state.bit = bit;
  state.end = end;
  state.free_code = free_code;
  state.width = width;
  return stop;
}

}  // namespace

GifResult DecodeLzw(ByteSource& file, int min_code_size, const ImageInfo& info,
                    std::int32_t offset) {
  if (min_code_size < 2 || min_code_size > 8) return GifResult::BadCodeSize;
  const unsigned clear_code = 1u << min_code_size;
  const unsigned end_code = clear_code + 1;
  const unsigned first_width = static_cast<unsigned>(min_code_size) + 1;

  const bool fresh = first_picture;
  first_picture = false;
  const auto tables = TakeBlock<CodeTable>(1, kSiteCodeTable);
  StringBuffer strings(info, offset, kSiteStrings, fresh);
  JoinedSubBlocks data(file);

  CodeTable& table = tables[0];
  if (fresh) MakeResident(&table, sizeof table);
  for (unsigned code = 0; code < clear_code; ++code) {
    const auto value = static_cast<std::uint8_t>(code);
    table.entry[code] = MakeEntry(0, 1, value);
    table.last[code] = value;
  }
  std::fill(table.entry + clear_code, table.entry + kMaxCodes + 1, kNoString);

  std::uint8_t* const out = strings.bytes();
  CodeState state;
  state.end = StringBuffer::kLiterals;
  state.next_event = strings.next_event();

  // The next code, reading a sub-block when it needs one; false when the data ran out.
  const auto fetch = [&](unsigned& code) {
    while (state.bit + state.width > state.bits) {
      state.bit = data.ReadNext(state.bit);
      if (state.bit == JoinedSubBlocks::kDataEnded) return false;
      state.bits = data.bits();
    }
    code = static_cast<unsigned>(Load64(data.bytes() + state.bit / 8) >> (state.bit % 8)) &
           ((1u << state.width) - 1);
    state.bit += state.width;
    return true;
  };
  const auto hand_on = [&] {
    state.end = strings.Advance(state.end, table, state.free_code + 1);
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

    // A single pixel (every other code is above the free code). The next code to be defined
    // is prepared as this string plus a pixel, the first of the next string when it comes.
    const auto pixel = static_cast<std::uint8_t>(code);
    out[state.end] = pixel;
    table.entry[state.free_code] = MakeEntry(static_cast<std::uint32_t>(state.end), 2, pixel);
    table.prefix[state.free_code] = static_cast<std::uint16_t>(code);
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
          cleared = true;
          break;
      }
    }
  }
}

}  // namespace maskgen
