#include "maskgen/picture/lzw_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace maskgen {
namespace {

constexpr CodeSite kSiteLengthByte{0x0002, 0x0010};
constexpr CodeSite kSiteSubBlock{0x0002, 0x0020};
constexpr CodeSite kSitePixelStack{0x0002, 0x0030};
constexpr CodeSite kSiteSuffixTable{0x0002, 0x0040};
constexpr CodeSite kSitePrefixTable{0x0002, 0x0050};
constexpr CodeSite kSiteRowBuffer{0x0002, 0x0060};

constexpr int kMaxCodes = 4096;
constexpr int kMaxCodeWidth = 12;
constexpr std::size_t kPixelStackSize = 4096;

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

// Codes of a given width from the sub-blocks. A byte is fetched only when a code needs its
// bits, and a sub-block is read whole when its first byte is needed, so nothing behind the
// sub-block holding the end code is ever read.
class CodeReader {
 public:
  explicit CodeReader(ByteSource& file) : file_(file) {}

  // False when the data ran out: a zero length byte or a sub-block cut short.
  bool Fetch(int width, int& code) {
    while (bit_count_ < width) {
      if (index_ == count_ && !ReadSubBlock()) return false;
      bits_ |= static_cast<std::uint32_t>(block_[index_++]) << bit_count_;
      bit_count_ += 8;
    }
    code = static_cast<int>(bits_ & ((1u << width) - 1));
    bits_ >>= width;
    bit_count_ -= width;
    return true;
  }

 private:
  bool ReadSubBlock() {
    const std::uint8_t length = file_.ReadByte(kSiteLengthByte);
    if (length == 0) return false;
    if (file_.ReadCounted(block_, length, kSiteSubBlock) < length) return false;
    count_ = length;
    index_ = 0;
    return true;
  }

  ByteSource& file_;
  std::uint8_t block_[256] = {};
  int count_ = 0;
  int index_ = 0;
  std::uint32_t bits_ = 0;  // bits fetched but not yet used, lowest first
  int bit_count_ = 0;
};

// Fills one row at a time and hands it on with its row number.
class RowAssembler {
 public:
  RowAssembler(const ImageInfo& info, std::int32_t offset, std::uint8_t* row)
      : row_(row),
        width_(info.Width),
        height_(info.Height),
        interlaced_((info.Flags & 0x40) != 0),
        offset_(offset) {}

  void Emit(const std::uint8_t* pixels, std::size_t count) {
    if (width_ == 0) return;  // nothing is ever finished, nothing handed on
    while (count > 0) {
      const std::size_t take = std::min<std::size_t>(count, width_ - column_);
      std::memcpy(row_ + column_, pixels, take);
      column_ += take;
      pixels += take;
      count -= take;
      if (column_ == width_) {
        RowOutput(row_, y_, width_, offset_);
        column_ = 0;
        AdvanceRow();
      }
    }
  }

 private:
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

  std::uint8_t* row_;
  std::uint16_t width_;
  std::uint16_t height_;
  bool interlaced_;
  std::int32_t offset_;
  std::size_t column_ = 0;
  std::uint16_t y_ = 0;
  int pass_ = 0;
};

}  // namespace

GifResult DecodeLzw(ByteSource& file, int min_code_size, const ImageInfo& info,
                    std::int32_t offset) {
  if (min_code_size < 2 || min_code_size > 8) return GifResult::BadCodeSize;
  const int clear_code = 1 << min_code_size;
  const int end_code = clear_code + 1;
  int free_code = clear_code + 2;
  int width = min_code_size + 1;
  int width_limit = 1 << width;
  int previous = -1;
  int first_pixel = -1;

  // The pixel stack is filled from its end, so the unwound string lies in it in order.
  const auto stack = TakeBlock<std::uint8_t>(kPixelStackSize, kSitePixelStack);
  const auto suffix = TakeBlock<std::uint8_t>(kMaxCodes, kSiteSuffixTable);
  const auto prefix = TakeBlock<std::uint16_t>(kMaxCodes, kSitePrefixTable);
  const auto row = TakeBlock<std::uint8_t>(info.Width, kSiteRowBuffer);

  CodeReader codes(file);
  RowAssembler rows(info, offset, row.get());
  for (;;) {
    int code = 0;
    if (!codes.Fetch(width, code)) return GifResult::DataEnded;
    if (code == end_code) return GifResult::Decoded;  // a partly filled row is dropped
    if (code > free_code) return GifResult::CodeAboveFree;
    if (code == clear_code) {
      free_code = clear_code + 2;
      width = min_code_size + 1;
      width_limit = 1 << width;
      previous = -1;
      first_pixel = -1;
      continue;
    }

    std::size_t top = kPixelStackSize;
    int current = code;
    if (code == free_code) {
      // The code about to be defined: the previous string and that string's first pixel.
      if (previous < 0) return GifResult::FreeCodeFirst;
      stack[--top] = static_cast<std::uint8_t>(first_pixel);
      current = previous;
    }
    // Every defined code's prefix is a smaller code, so this ends within the stack.
    while (current >= clear_code) {
      stack[--top] = suffix[current];
      current = prefix[current];
    }
    first_pixel = current;
    stack[--top] = static_cast<std::uint8_t>(current);
    rows.Emit(&stack[top], kPixelStackSize - top);

    if (previous >= 0 && free_code < kMaxCodes) {
      prefix[free_code] = static_cast<std::uint16_t>(previous);
      suffix[free_code] = static_cast<std::uint8_t>(first_pixel);
      ++free_code;
      if (width < kMaxCodeWidth && free_code >= width_limit) {
        ++width;
        width_limit = 1 << width;
      }
    }
    previous = code;
  }
}

}  // namespace maskgen
