#include "maskgen/picture/lzw_in_place.h"

#include <array>
#include <cstring>

#include "maskgen/process/resident_memory.h"

namespace maskgen::lzw {
namespace {

// Module state, as the facts below belong to the process, not to one decoding: the process's
// first picture in place has the pages it will write made resident at once.
bool first_in_place = true;

// Scratch for putting rows in order: a row, and a bit for each row of the tallest picture, in
// static storage so that no decoding in place asks for memory.
std::array<std::uint8_t, kMostReorderedWidth> spare_row;
std::array<std::uint64_t, (0xFFFF + 64) / 64> row_done;

// The row of the data that an interlaced picture of `height` rows puts in row `row`.
std::int32_t DataRowOf(std::int32_t row, std::int32_t height) {
  const std::int32_t pass0 = (height + 7) / 8;
  const std::int32_t pass1 = (height + 3) / 8;
  const std::int32_t pass2 = (height + 1) / 4;
  if (row % 8 == 0) return row / 8;
  if (row % 8 == 4) return pass0 + row / 8;
  if (row % 4 == 2) return pass0 + pass1 + row / 4;
  return pass0 + pass1 + pass2 + row / 2;
}

}  // namespace

bool FitsInPlace(const InPlaceImage* image, const ImageInfo& info, std::int32_t offset) {
  if (image == nullptr || offset != 0 || image->width != info.Width || image->width == 0 ||
      image->size % image->width != 0) {
    return false;
  }
  if ((info.Flags & kInterlaceMask) != 0 &&
      (info.Width > kMostReorderedWidth || info.Height == 0 ||
       std::int64_t{info.Height} * info.Width > image->size)) {
    return false;
  }
  const auto front = reinterpret_cast<std::uintptr_t>(image->pixels) - kStringsAt;
  return image->room_before >= kInPlaceRoomBefore && front % alignof(DecoderBlock) == 0 &&
         static_cast<std::int64_t>(image->room_after) >= InPlaceRoomAfter(image->width) &&
         kStringsAt + image->size + image->room_after < kNowhere;
}

DecoderBlock& InPlaceBlock(const InPlaceImage& image, const ImageInfo& info) {
  auto* const block = reinterpret_cast<DecoderBlock*>(image.pixels - kStringsAt);
  if (image.claim != nullptr) image.claim();
  if (first_in_place) {
    first_in_place = false;
    // With the page the table starts in and the first past the image, which the first
    // entries and the last string's stores write for nearly every picture.
    MakeResidentAround(block, kStringsAt +
                                  static_cast<std::size_t>(std::min<std::int64_t>(
                                      image.size, Pixels(info) + kLongestString)) +
                                  1);
  }
  return *block;
}

// Each cycle of the order is followed once: its first row is set aside, and every row along
// it takes the data row that belongs there, until the one set aside.
void PutInterlacedRowsInOrder(std::uint8_t* rows, std::int32_t width, std::int32_t height) {
  const auto row_bytes = static_cast<std::size_t>(width);
  std::memset(row_done.data(), 0, (static_cast<std::size_t>(height) + 63) / 64 * 8);
  const auto done = [&](std::int32_t row) { return (row_done[row / 64] >> (row % 64) & 1) != 0; };
  const auto mark = [&](std::int32_t row) { row_done[row / 64] |= std::uint64_t{1} << (row % 64); };
  for (std::int32_t first = 0; first < height; ++first) {
    if (done(first)) continue;
    mark(first);
    std::int32_t from = DataRowOf(first, height);
    if (from == first) continue;
    std::memcpy(spare_row.data(), rows + first * row_bytes, row_bytes);
    std::int32_t row = first;
    while (from != first) {
      std::memcpy(rows + row * row_bytes, rows + from * row_bytes, row_bytes);
      row = from;
      mark(row);
      from = DataRowOf(row, height);
    }
    std::memcpy(rows + row * row_bytes, spare_row.data(), row_bytes);
  }
}

}  // namespace maskgen::lzw
