// giflib, an independent decoder, for the tests that hold our picture loader and the built
// program against it: the rows of a stream's first image in the order its data holds them, and
// the palette our loader must leave for the same stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gif_fixtures.h"

namespace test_support {

using Pixels = std::vector<std::uint8_t>;

struct Row {
  int y;
  Pixels pixels;
  bool operator==(const Row&) const = default;
};

// What giflib makes of the first image of a stream.
struct GiflibImage {
  bool decoded = false;
  std::string error;
  std::vector<Row> rows;  // in the order the data holds them
  // The palette our loader must leave: both maps in one zeroed 768-byte area, the local one
  // over the global one, every entry at 6 bits.
  gif_fixtures::Bytes palette;
};

GiflibImage DecodeWithGiflib(const gif_fixtures::Bytes& bytes);

}  // namespace test_support
