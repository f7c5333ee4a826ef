// The LZW raster decoder: turns the raster data of one GIF image (variable-length codes of 3
// to 12 bits packed least significant bit first into data sub-blocks) into rows of colour
// indices, and hands every finished row to the caller's RowSink in the order the interlace flag
// gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "maskgen/picture/byte_source.h"
#include "maskgen/picture/gif_types.h"

namespace maskgen {

// An image that a caller lays out so that a picture can be decoded straight into it: rows of
// `width` bytes, row y at y * width from `pixels`, `size` bytes in all, with `room_before`
// bytes before it and `room_after` behind it that are the decoder's own while it runs. The
// image is all zero as the decoder starts, and the caller's RowSink puts row y at
// y * width and drops what lies beyond `size`, as the frame does. A picture of exactly that
// width drawn at offset 0 (an interlaced one of no more rows than the image, lzw_in_place.h)
// is then decoded in place, with no buffer of its own: its rows are not handed on while they
// lie in the image, and the image ends up holding exactly what the RowSink would have put
// there. `claim` is called before the decoder first writes there. Any other picture goes
// through the RowSink.
struct InPlaceImage {
  std::uint8_t* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t size = 0;
  std::size_t room_before = 0;
  std::size_t room_after = 0;
  void (*claim)() = nullptr;
};

// `file` stands at the length byte of the first data sub-block; `min_code_size` is the code
// size byte as read (0 to 255). Returns Decoded, DataEnded, CodeAboveFree, FreeCodeFirst or
// BadCodeSize. Reads nothing behind the sub-block that holds the end code. Memory exhausted,
// the end of the file at a length byte, and read errors end the program through the failure
// stop. With `image`, a picture that fits it is decoded in place.
GifResult DecodeLzw(ByteSource& file, int min_code_size, const ImageInfo& info, std::int32_t offset,
                    const RowSink& rows, const InPlaceImage* image = nullptr);

}  // namespace maskgen
