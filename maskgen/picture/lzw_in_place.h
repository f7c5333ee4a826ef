// Decoding straight into the caller's image (InPlaceImage, lzw_decoder.h): which pictures are
// decoded there, the decoder's block laid out around the image, and the rows of an
// interlaced picture put from the order of the data into their rows, and the room a caller
// lays out around its image for it.
#pragma once

#include <cstdint>

#include "maskgen/picture/gif_types.h"
#include "maskgen/picture/lzw_decoder.h"
#include "maskgen/picture/lzw_string_buffer.h"

namespace maskgen::lzw {

// The room before the image holds the block's front: the table and the joined sub-blocks.
constexpr std::size_t kInPlaceRoomBefore = kStringsAt;
// The room behind the image holds what the output keeps when it runs past the image: a row or
// the history, output up to the next move, and what may pass the move limit.
constexpr std::int64_t kInPlaceRoom = 64 * 1024;
constexpr std::int64_t InPlaceRoomAfter(std::int64_t width) {
  return std::max<std::int64_t>(width, kHistory) + kInPlaceRoom + kBehindLimit;
}
// The widest interlaced picture put in order in place, by a row of scratch.
constexpr std::int32_t kMostReorderedWidth = 4096;

// Whether the picture `info`, drawn at `offset`, is decoded in place in `image` (which may be
// null): a picture of the image's width at offset 0, in an image of whole rows with room
// enough around it; an interlaced one no wider than kMostReorderedWidth and with rows for
// all its rows in the image.
bool FitsInPlace(const InPlaceImage* image, const ImageInfo& info, std::int32_t offset);

// The string buffer in place: the image and the room behind it.
constexpr std::int32_t InPlaceBufferSize(const InPlaceImage& image) {
  return static_cast<std::int32_t>(image.size + static_cast<std::int64_t>(image.room_after));
}

// The block whose string buffer starts at the image, claimed for the picture `info`: the
// process's first picture in place makes resident at once the pages that it will write.
DecoderBlock& InPlaceBlock(const InPlaceImage& image, const ImageInfo& info);

// Puts the `height` rows of `width` bytes at `rows`, in the order of an interlaced picture's
// data, into their rows (width at most kMostReorderedWidth).
void PutInterlacedRowsInOrder(std::uint8_t* rows, std::int32_t width, std::int32_t height);

}  // namespace maskgen::lzw
