/*
 * Holds the palette and the row output that the picture code shares, zero and null until set, and
 * puts a result code into words.
 */
#include "maskgen/picture/gif_types.h"

namespace maskgen {

Palette GifPalette{};
RowOutputProc RowOutput = nullptr;

std::string_view Describe(GifResult result) {
  switch (result) {
    case GifResult::Decoded:
      return "decoded";
    case GifResult::NotGif87:
      return "not a GIF87 stream, or nothing behind the image descriptor";
    case GifResult::ShortMap:
      return "a colour map or the image descriptor is cut short";
    case GifResult::DataEnded:
      return "the raster data ends before the end code";
    case GifResult::CodeAboveFree:
      return "a code above the next free code";
    case GifResult::FreeCodeFirst:
      return "the next free code with no previous code";
    case GifResult::OpenFailed:
      return "the picture file cannot be opened";
    case GifResult::BadCodeSize:
      return "LZW minimum code size outside 2 to 8";
    case GifResult::NoImage:
      return "the block sequence ends without an image";
  }
  // The switch has no default, so a compiler can warn about an enumerator left out; a value
  // outside the enumeration, such as 9 cast to GifResult, ends here.
  return "unknown result";
}

}  // namespace maskgen
