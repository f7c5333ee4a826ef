// What the GIF87 stream reader, the LZW raster decoder and the run share: the image record,
// the result codes, the palette the loader builds and the row output bound to the frame.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "maskgen/palette.h"

namespace maskgen {

enum class GifResult : std::int16_t {
  Decoded = 0,        // decoded up to the end code
  NotGif87 = 1,       // bad signature or short header (message shown), or nothing after the maps
  ShortMap = 2,       // a colour map or the image descriptor is cut short
  DataEnded = 3,      // the raster data ran out before the end code
  CodeAboveFree = 4,  // a code greater than the next free code
  FreeCodeFirst = 5,  // the free code with no previous code
  OpenFailed = 6,     // the picture file cannot be opened
  BadCodeSize = 7,    // LZW minimum code size outside 2 to 8
  NoImage = 8,        // the block sequence ended without an image
};

std::string_view Describe(GifResult result);
inline void PrintTo(GifResult r, std::ostream* os) {
  *os << static_cast<int>(r) << " (" << Describe(r) << ')';
}

struct ImageInfo {
  std::uint16_t Width = 0;
  std::uint16_t Height = 0;
  std::int16_t BitsPerPixel = 0;
  std::int16_t Flags = 0;  // the image descriptor's flags
  std::int16_t Background = 0;
};

// The bit of the image descriptor's flags that says the rows come interlaced.
inline constexpr std::uint8_t kInterlaceMask = 0x40;

// The picture's colours as 6-bit levels; zero at start, written only by the colour map
// conversion of the stream reader.
extern Palette GifPalette;

// Every finished row reaches the frame through this, bound once at start-up.
using RowOutputProc = void (*)(const std::uint8_t* row, std::uint16_t y, std::uint16_t width,
                               std::int32_t offset);
extern RowOutputProc RowOutput;

}  // namespace maskgen
