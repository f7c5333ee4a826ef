// What the GIF87 stream reader, the LZW raster decoder and the run share: the image record,
// the result codes and where the rows go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string_view>

namespace maskgen {

// What a reading of the picture ends with, and what follows from each result: its number,
// how much of the picture the frame holds after it, and the words the run's lines use for it.
// The enum and its table are made from this one list, so a new result is one row here and
// cannot lack its words or its part drawn.
// clang-format off
#define MASKGEN_GIF_RESULTS(X)                                                                 \
  X(Decoded,       0, Whole,   "decoded")                                                      \
  /* a bad signature or a short header (the message is shown), or nothing after the maps */    \
  X(NotGif87,      1, Nothing, "the file ends right after the image descriptor")               \
  X(ShortMap,      2, Nothing, "a colour map or the image descriptor is cut short")            \
  X(DataEnded,     3, Partly,  "the raster data ends before the end code")                     \
  X(CodeAboveFree, 4, Partly,  "a code above the next free code")                              \
  X(FreeCodeFirst, 5, Partly,  "the next free code with no previous code")                     \
  X(OpenFailed,    6, Nothing, "the picture file cannot be opened")                            \
  X(BadCodeSize,   7, Nothing, "its LZW minimum code size is outside 2 to 8")                  \
  X(NoImage,       8, Nothing, "it holds no image")
// clang-format on

enum class GifResult : std::int16_t {
#define MASKGEN_GIF_RESULT_ENUMERATOR(name, number, drawn, words) name = number,
  MASKGEN_GIF_RESULTS(MASKGEN_GIF_RESULT_ENUMERATOR)
#undef MASKGEN_GIF_RESULT_ENUMERATOR
};

// How much of the picture is in the frame after a reading: all of it, its rows up to the
// fault (the rest stays background), or none.
enum class Drawn : std::uint8_t { Whole, Partly, Nothing };

struct ResultFacts {
  GifResult result;
  Drawn drawn;
  std::string_view words;
};

inline constexpr ResultFacts kResultFacts[] = {
#define MASKGEN_GIF_RESULT_ROW(name, number, drawn, words) {GifResult::name, Drawn::drawn, words},
    MASKGEN_GIF_RESULTS(MASKGEN_GIF_RESULT_ROW)
#undef MASKGEN_GIF_RESULT_ROW
};
#undef MASKGEN_GIF_RESULTS

// The numbers run from 0 with no gap, so a result's number is its row.
constexpr bool ResultRowsInOrder() {
  for (std::size_t row = 0; row < std::size(kResultFacts); ++row) {
    if (static_cast<std::size_t>(kResultFacts[row].result) != row) return false;
  }
  return true;
}
static_assert(ResultRowsInOrder(), "each GifResult's number is its row in kResultFacts");

constexpr const ResultFacts& Facts(GifResult result) {
  const auto row = static_cast<std::size_t>(result);
  // Only the list above makes results; a stray number reads as a damaged picture.
  return row < std::size(kResultFacts)
             ? kResultFacts[row]
             : kResultFacts[static_cast<std::size_t>(GifResult::DataEnded)];
}

inline void PrintTo(GifResult r, std::ostream* os) {
  *os << static_cast<int>(r) << " (" << Facts(r).words << ')';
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

// Where the decoder hands its finished rows: `put(to, row, y, width, offset)` is called once
// a row, with `to` as given, to put `width` bytes of row y from horizontal offset `offset` on.
struct RowSink {
  using Put = void (*)(void* to, const std::uint8_t* row, std::uint16_t y, std::uint16_t width,
                       std::int32_t offset);
  Put put = nullptr;
  void* to = nullptr;
};

}  // namespace maskgen
