// The LZW decoder's block and string buffer: everything the loop over codes reads and writes,
// in one allocation, and the buffer the strings are written to, with its moves down to the
// front. Used by the decoder alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "maskgen/picture/code_stream.h"
#include "maskgen/picture/gif_types.h"
#include "maskgen/picture/lzw_code_table.h"
#include "maskgen/picture/row_order.h"

namespace maskgen::lzw {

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

// Bytes behind the output's end that a string may have written: the 8-byte store of a head
// and the last 16-byte piece of a long string's rest.
constexpr std::int32_t kScratchBehindEnd = static_cast<std::int32_t>(kPiece);

struct DecoderBlock {
  BlockFront front;

  std::uint8_t* strings() { return reinterpret_cast<std::uint8_t*>(this) + kStringsAt; }
};

struct FreeBlock {
  void operator()(DecoderBlock* block) const { ::operator delete(block); }
};
using BlockPointer = std::unique_ptr<DecoderBlock, FreeBlock>;

// A block with a string buffer of `strings_size` bytes, for the picture `info`; memory
// exhausted ends the program through the failure stop.
BlockPointer TakeBlock(const ImageInfo& info, std::int32_t strings_size);

// Where every string is written whole, in the order decoded: the rows are handed on from
// here, and strings are copied from earlier output. Bytes behind the last string are
// scratch, overwritten by the strings that follow. When the output nears the end of the
// buffer, the row being filled and the latest history are moved down to the front.
//
// Decoding in place (lzw_in_place.h), the buffer's first `image_size` bytes are the caller's
// image. The rows of the picture lie there in the order of the data: a plain picture's rows
// are where they belong and are not handed on; an interlaced picture's are put in their rows
// once the data has no more use for them, when the buffer first moves or the decoder returns,
// and only then are the rows the data holds beyond the passes handed on. The buffer moves
// down to the first byte behind the image, never into it.
class StringBuffer {
 public:
  StringBuffer(std::uint8_t* bytes, std::int32_t size, const ImageInfo& info, std::int32_t offset,
               const RowSink& rows, std::int32_t image_size = 0)
      : bytes_(bytes),
        sink_(rows),
        move_limit_(size - kBehindLimit),
        width_(info.Width),
        height_(info.Height),
        offset_(offset),
        rows_(info.Height, (info.Flags & kInterlaceMask) != 0),
        row_end_(width_ == 0 ? kNever : width_),
        image_size_(image_size),
        reorder_(image_size > 0 && (info.Flags & kInterlaceMask) != 0),
        in_place_(reorder_ ? std::int32_t{height_} * width_ : image_size) {}

  std::uint8_t* bytes() const { return bytes_; }
  // The output end at which the buffer has to move. Rows are handed on apart from the loop,
  // whenever it stops for other work, so a narrow picture does not stop it at every row.
  std::int32_t next_event() const { return move_limit_; }

  // Hands on every row the output has reached.
  void HandOnRows(std::int32_t end) {
    while (end >= row_end_) {
      if (row_end_ > in_place_) HandOn();
      rows_.Advance();
      row_start_ = row_end_;
      row_end_ += width_;
    }
  }

  // Hands on every row the output has reached, and moves the buffer down when the output
  // nears its end. Returns how far the output moved down; the copies of the first `defined`
  // entries' strings move with it, or are gone when they were not kept.
  std::int32_t Advance(std::int32_t end, CodeTable& table, unsigned defined);

  // As the decoder returns: every row the output has reached is handed on, and an image in
  // place holds exactly what the rows handed on one by one would have put there.
  void Finish(std::int32_t end);

 private:
  static constexpr std::int32_t kNever = 0x7FFFFFFF;

  void HandOn() {
    if (reorder_) {  // a row beyond the passes waits for the rows in place to be in order
      if (waiting_ == 0) waiting_order_ = rows_;
      ++waiting_;
      return;
    }
    sink_.put(sink_.to, bytes_ + row_start_, rows_.row(), width_, offset_);
  }
  // Puts the rows of an interlaced picture in place into their rows, with zero for a row not
  // finished, then hands on the rows that waited, and clears what the data wrote behind the
  // passes in the image.
  void PutInOrder(std::int32_t end);
  // Clears what the output wrote in the image beyond the rows that are finished there.
  void ClearUnfinished(std::int32_t from, std::int32_t end);

  std::uint8_t* bytes_;
  RowSink sink_;
  std::int32_t move_limit_;
  std::uint16_t width_;
  std::uint16_t height_;
  std::int32_t offset_;
  RowOrder rows_;
  std::int32_t row_start_ = 0;
  std::int32_t row_end_;
  // Decoding in place: the image's size, which is where the buffer moves down to, whether its
  // rows are still to be put in order, and how much of the output is rows in place (none once
  // the buffer has moved). The rows beyond the passes of an interlaced picture that wait: how
  // many, and the row order from the first of them.
  std::int32_t image_size_;
  bool reorder_;
  std::int32_t in_place_;
  std::int32_t waiting_ = 0;
  RowOrder waiting_order_{0, false};
};

}  // namespace maskgen::lzw
