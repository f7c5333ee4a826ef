// The LZW raster decoder: turns the raster data of one GIF image (variable-length codes of 3
// to 12 bits packed least significant bit first into data sub-blocks) into rows of colour
// indices, and hands every finished row to RowOutput in the order the interlace flag gives.
#pragma once

#include <cstdint>

#include "maskgen/picture/byte_source.h"
#include "maskgen/picture/gif_types.h"

namespace maskgen {

// `file` stands at the length byte of the first data sub-block; `min_code_size` is the code
// size byte as read (0 to 255). Returns Decoded, DataEnded, CodeAboveFree, FreeCodeFirst or
// BadCodeSize. Reads nothing behind the sub-block that holds the end code. Memory exhausted,
// the end of the file at a length byte, and read errors end the program through the failure
// stop.
GifResult DecodeLzw(ByteSource& file, int min_code_size, const ImageInfo& info,
                    std::int32_t offset);

}  // namespace maskgen
