/*
 * Places an image inside a larger buffer, for a decoder to write into directly or through a row
 * sink. The constructor points pixels_ into storage_, and what Image and Rows hand out refers to
 * that memory, so the object must outlive their use.
 */
#include "laid_out_image.h"

#include <algorithm>
#include <cstring>

#include "maskgen/picture/gif_types.h"
#include "maskgen/picture/lzw_in_place.h"

namespace test_support {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kRoomBefore = maskgen::lzw::kInPlaceRoomBefore;

// Row y at y * width, nothing beyond the image's end.
void PutRowInImage(void* to, const std::uint8_t* row, std::uint16_t y, std::uint16_t count,
                   std::int32_t offset) {
  const maskgen::InPlaceImage& image = *static_cast<const maskgen::InPlaceImage*>(to);
  // Worked out in 64 bits so that a large y cannot overflow. A row that crosses the end is
  // shortened: with width 10 and size 100, 15 bytes at y = 9 start at 90 and only 10 are copied.
  const std::int64_t start = std::int64_t{y} * image.width + offset;
  if (start < 0 || start >= image.size) return;
  const std::int64_t n = std::min<std::int64_t>(count, image.size - start);
  std::memcpy(image.pixels + start, row, static_cast<std::size_t>(n));
}

}  // namespace

LaidOutImage::LaidOutImage(std::int32_t width, std::int32_t rows, std::size_t room_after)
    : width_(width), size_(width * rows), room_after_(room_after) {
  // Bytes around the image that nothing should leave as they are are not zero.
  storage_.assign(kPage + kRoomBefore + static_cast<std::size_t>(size_) + room_after_, 0xA5);
  // The address behind the front room is rounded up to a page boundary: 100 bytes past one, it
  // moves on by 3996. The shift is at most 4095, which the extra page in storage_ covers.
  const auto start = reinterpret_cast<std::uintptr_t>(storage_.data()) + kRoomBefore;
  pixels_ = storage_.data() + ((start + kPage - 1) / kPage * kPage - start) + kRoomBefore;
  std::fill_n(pixels_, size_, std::uint8_t{0});
}

LaidOutImage::LaidOutImage(std::int32_t width, std::int32_t rows)
    : LaidOutImage(width, rows, static_cast<std::size_t>(maskgen::lzw::InPlaceRoomAfter(width))) {}

maskgen::InPlaceImage LaidOutImage::Image(void (*claim)()) {
  return {pixels_, width_, size_, kRoomBefore, room_after_, claim};
}

std::vector<std::uint8_t> LaidOutImage::Pixels() const {
  return {pixels_, pixels_ + size_};
}

maskgen::RowSink LaidOutImage::Rows() {
  rows_target_ = Image();
  return {&PutRowInImage, &rows_target_};
}

}  // namespace test_support
