#include "maskgen/picture/lzw_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace maskgen {
namespace {

constexpr CodeSite kSiteLengthByte{0x0002, 0x0010};
constexpr CodeSite kSiteSubBlock{0x0002, 0x0020};
constexpr CodeSite kSiteCodeTable{0x0002, 0x0030};
constexpr CodeSite kSitePrefixTable{0x0002, 0x0050};
constexpr CodeSite kSiteStrings{0x0002, 0x0060};

constexpr unsigned kMaxCodes = 4096;
constexpr unsigned kMaxCodeWidth = 12;
// No string is longer than this: each defined code is one pixel longer than a smaller code.
constexpr std::int32_t kLongestString = kMaxCodes;

// Rows of an interlaced image: pass 0 every 8th row from 0, pass 1 every 8th from 4, pass 2
// every 4th from 2, pass 3 every 2nd from 1; pass 4 hands every further row on as row 0.
constexpr std::uint16_t kInterlaceStep[5] = {8, 8, 4, 2, 0};
constexpr std::uint16_t kInterlaceStart[5] = {0, 4, 2, 1, 0};
constexpr int kLastPass = 4;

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

  explicit JoinedSubBlocks(ByteSource& file) : file_(file) {}

  const std::uint8_t* bytes() const { return bytes_; }
  std::uint32_t bits() const { return count_ * 8; }

  // Makes room by dropping the bytes before `bit` (which is moved along with them) and reads
  // the next sub-block behind what is left. False when the data ran out: a zero length byte,
  // or a sub-block shorter than its length byte.
  bool ReadNext(std::uint32_t& bit) {
    const std::uint32_t used = bit / 8;
    std::memmove(bytes_, bytes_ + used, count_ - used);
    count_ -= used;
    bit -= used * 8;
    const std::uint8_t length = file_.ReadByte(kSiteLengthByte);
    if (length == 0) return false;
    if (file_.ReadCounted(bytes_ + count_, length, kSiteSubBlock) < length) return false;
    count_ += length;
    return true;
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
// The code table. Beside its prefix, each code keeps its string's length, first and last
// pixel, and where in the decoded pixels its string was last written in full. A string is
// then copied from there in 16-byte pieces, with no walk along the prefixes.
struct CodeEntry {
  std::int32_t where;    // offset in the string buffer of a copy of the string; < 0: none
  std::uint16_t length;  // 0 for the clear and end codes
  std::uint8_t first;
  std::uint8_t last;
};
constexpr std::int32_t kNowhere = -1;

constexpr std::size_t kPiece = 16;

inline void CopyPiece(std::uint8_t* to, const std::uint8_t* from) {
  std::uint8_t piece[kPiece];
  std::memcpy(piece, from, kPiece);
  std::memcpy(to, piece, kPiece);
}

// ---------------------------------------------------------------------------------------
// The decoded pixels, in the order they are decoded, in one buffer: the rows are handed on
// from here, and strings are copied from earlier output. Its first bytes hold every pixel
// value once, so a one-pixel code copies like any other.
class StringBuffer {
 public:
  static constexpr std::int32_t kLiterals = 256 + kPiece;
  // What is kept of earlier output when the buffer is moved down, besides the row being
  // filled. Codes whose copy falls out of it are written by walking their prefixes, once.
  static constexpr std::int32_t kHistory = 32 * 1024;
  static constexpr std::int32_t kRoom = 64 * 1024;

  StringBuffer(std::uint16_t row_width, CodeSite at)
      : size_(kLiterals + std::max<std::int32_t>(row_width, kHistory) + kRoom + kLongestString +
              static_cast<std::int32_t>(kPiece)),
        bytes_(TakeBlock<std::uint8_t>(static_cast<std::size_t>(size_), at)) {
    for (int value = 0; value < 256; ++value) bytes_[value] = static_cast<std::uint8_t>(value);
    std::memset(bytes_.get() + 256, 0, static_cast<std::size_t>(size_ - 256));
  }

  std::uint8_t* bytes() const { return bytes_.get(); }
  // Once output reaches this, the buffer is moved down before the next string.
  std::int32_t MoveLimit() const {
    return size_ - kLongestString - static_cast<std::int32_t>(kPiece);
  }

  // Keeps the output from `keep_from` on, moved to just behind the literals; returns how far
  // it moved. Table entries pointing into it move along; older ones lose their copy.
  std::int32_t MoveDown(std::int32_t keep_from, std::int32_t end, CodeEntry* table,
                        unsigned entries) {
    const std::int32_t shift = keep_from - kLiterals;
    if (shift <= 0) return 0;
    std::memmove(bytes_.get() + kLiterals, bytes_.get() + keep_from,
                 static_cast<std::size_t>(end - keep_from));
    for (unsigned code = 0; code < entries; ++code) {
      std::int32_t& where = table[code].where;
      if (where >= keep_from) {
        where -= shift;
      } else if (where >= kLiterals) {
        where = kNowhere;
      }
    }
    return shift;
  }

 private:
  std::int32_t size_;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

// ---------------------------------------------------------------------------------------
// Hands on finished rows, once per string rather than once per pixel: every row that the
// output has reached goes to RowOutput straight from the string buffer.
class RowCursor {
 public:
  RowCursor(const ImageInfo& info, std::int32_t offset, std::int32_t first_row_start)
      : width_(info.Width),
        height_(info.Height),
        interlaced_((info.Flags & 0x40) != 0),
        offset_(offset),
        row_start_(first_row_start),
        row_end_(width_ == 0 ? kNever : first_row_start + width_) {}

  std::int32_t row_start() const { return row_start_; }
  std::int32_t row_end() const { return row_end_; }
  bool has_rows() const { return width_ != 0; }

  void HandOnFinished(const std::uint8_t* buffer, std::int32_t output_end) {
    while (output_end >= row_end_) {
      RowOutput(buffer + row_start_, y_, width_, offset_);
      AdvanceRow();
      row_start_ = row_end_;
      row_end_ += width_;
    }
  }
  void Move(std::int32_t shift) {
    row_start_ -= shift;
    if (row_end_ != kNever) row_end_ -= shift;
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

  std::uint16_t width_;
  std::uint16_t height_;
  bool interlaced_;
  std::int32_t offset_;
  std::int32_t row_start_;
  std::int32_t row_end_;
  std::uint16_t y_ = 0;
  int pass_ = 0;
};

// Writes the string of `code` (of `length` pixels) back to front along its prefixes.
void WriteByPrefixes(std::uint8_t* to, unsigned code, std::uint16_t length, const CodeEntry* table,
                     const std::uint16_t* prefix, unsigned clear_code) {
  std::uint8_t* p = to + length - 1;
  while (code >= clear_code) {
    *p-- = table[code].last;
    code = prefix[code];
  }
  *p = static_cast<std::uint8_t>(code);
}

}  // namespace

GifResult DecodeLzw(ByteSource& file, int min_code_size, const ImageInfo& info,
                    std::int32_t offset) {
  if (min_code_size < 2 || min_code_size > 8) return GifResult::BadCodeSize;
  const unsigned clear_code = 1u << min_code_size;
  const unsigned end_code = clear_code + 1;

  // One entry more than there are codes: once the table is full, the code after the last is
  // still prepared each time, and never defined.
  const auto table = TakeBlock<CodeEntry>(kMaxCodes + 1, kSiteCodeTable);
  const auto prefix = TakeBlock<std::uint16_t>(kMaxCodes + 1, kSitePrefixTable);
  StringBuffer strings(info.Width, kSiteStrings);
  JoinedSubBlocks data(file);
  RowCursor rows(info, offset, StringBuffer::kLiterals);

  for (unsigned code = 0; code < clear_code; ++code) {
    const auto value = static_cast<std::uint8_t>(code);
    table[code] = CodeEntry{static_cast<std::int32_t>(code), 1, value, value};
  }
  table[clear_code] = CodeEntry{kNowhere, 0, 0, 0};
  table[end_code] = CodeEntry{kNowhere, 0, 0, 0};

  std::uint8_t* const out = strings.bytes();
  const std::uint8_t* const in = data.bytes();
  const std::int32_t move_limit = strings.MoveLimit();
  std::uint32_t bit = 0;
  std::uint32_t bits = 0;
  std::int32_t end = StringBuffer::kLiterals;  // where the next string goes
  std::int32_t next_event = std::min(rows.row_end(), move_limit);
  unsigned free_code = 0;
  unsigned width = 0;
  unsigned width_limit = 0;
  std::uint32_t mask = 0;

  // Called when output has reached the next row end or the move limit.
  auto handle_event = [&] {
    rows.HandOnFinished(out, end);
    if (end >= move_limit) {
      std::int32_t keep_from = end - StringBuffer::kHistory;
      if (rows.has_rows()) keep_from = std::min(keep_from, rows.row_start());
      const std::int32_t shift = strings.MoveDown(keep_from, end, table.get(), free_code + 1);
      end -= shift;
      rows.Move(shift);
    }
    next_event = std::min(rows.row_end(), move_limit);
  };

  for (;;) {
    // After a clear code, and at the start: no previous code.
    free_code = clear_code + 2;
    width = static_cast<unsigned>(min_code_size) + 1;
    width_limit = 1u << width;
    mask = width_limit - 1;
    unsigned code;
    do {
      while (bit + width > bits) {
        if (!data.ReadNext(bit)) return GifResult::DataEnded;
        bits = data.bits();
      }
      code = static_cast<unsigned>(Load64(in + bit / 8) >> (bit % 8)) & mask;
      bit += width;
      if (code == end_code) return GifResult::Decoded;  // a partly filled row is dropped
      if (code > free_code) return GifResult::CodeAboveFree;
    } while (code == clear_code);
    if (code == free_code) return GifResult::FreeCodeFirst;

    // A single pixel (every other code is above the free code). The next code to be defined
    // is prepared as this string plus a pixel, the first of its own string when it comes.
    out[end] = static_cast<std::uint8_t>(code);
    table[free_code] =
        CodeEntry{end, 2, static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code)};
    prefix[free_code] = static_cast<std::uint16_t>(code);
    end += 1;
    if (end >= next_event) handle_event();

    for (;;) {
      while (bit + width > bits) {
        if (!data.ReadNext(bit)) return GifResult::DataEnded;
        bits = data.bits();
      }
      code = static_cast<unsigned>(Load64(in + bit / 8) >> (bit % 8)) & mask;
      bit += width;
      if (code > free_code) return GifResult::CodeAboveFree;
      const CodeEntry entry = table[code];
      if (entry.length == 0) {
        if (code == end_code) return GifResult::Decoded;
        break;  // the clear code
      }

      // The prepared code becomes the previous string plus this string's first pixel. When
      // this code is that very code, its last pixel was prepared as its first already.
      if (free_code < kMaxCodes) {
        table[free_code].last = entry.first;
        ++free_code;
        if (free_code >= width_limit && width < kMaxCodeWidth) {
          ++width;
          width_limit = 1u << width;
          mask = width_limit - 1;
        }
      }

      // The string: a copy of an earlier one, in 16-byte pieces (bytes past its end are
      // overwritten by the strings that follow). The copy is never closer than its length,
      // except for the code just prepared, whose copy ends one pixel short of where it is
      // written; its last pixel is then set apart, as it is for every string.
      std::uint8_t* const to = out + end;
      if (entry.where >= 0) {
        const std::uint8_t* const from = out + entry.where;
        CopyPiece(to, from);
        for (std::uint32_t done = kPiece; done < entry.length; done += kPiece) {
          CopyPiece(to + done, from + done);
        }
        to[entry.length - 1] = entry.last;
      } else {
        WriteByPrefixes(to, code, entry.length, table.get(), prefix.get(), clear_code);
      }
      table[code].where = end;
      table[free_code] =
          CodeEntry{end, static_cast<std::uint16_t>(entry.length + 1), entry.first, entry.first};
      prefix[free_code] = static_cast<std::uint16_t>(code);
      end += entry.length;
      if (end >= next_event) handle_event();
    }
  }
}

}  // namespace maskgen
