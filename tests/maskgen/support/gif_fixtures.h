// Test-only makers of GIF bytes, so that every fixture reads as what it holds: raster data
// written as its LZW codes, a small LZW encoder for whole pictures, and a builder of the
// stream around them.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace gif_fixtures {

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes a, const Bytes& b);
Bytes Repeat(std::uint8_t byte, std::size_t count);

// Codes packed least significant bit first at the widths given, then cut into sub-blocks of
// at most `sub_block_size` bytes (no terminator).
struct WideCode {
  int code;
  int width;
};
Bytes PackBits(const std::vector<WideCode>& codes);
Bytes SubBlocks(const Bytes& data, int sub_block_size = 255);

// Packs codes least significant bit first, each as wide as a decoder has them at that point
// (the width starts at min_code_size + 1 and grows when the next free code reaches 2^width,
// at most 12; a clear code starts over), into sub-blocks of at most `sub_block_size` bytes.
// No terminator is added.
Bytes PackCodes(int min_code_size, const std::vector<int>& codes, int sub_block_size = 255);

// The raster data of one image: the code size byte, the packed codes and a zero length byte.
Bytes LzwData(int min_code_size, const std::vector<int>& codes, int sub_block_size = 255);

// Plain LZW codes of `pixels` (each below 2^min_code_size), from a clear code to the end
// code. With a generator, a clear code is put before a string with probability
// `clear_chance`, so clears fall anywhere, rows included.
std::vector<int> EncodePixels(int min_code_size, std::span<const std::uint8_t> pixels,
                              std::mt19937* random = nullptr, double clear_chance = 0.0);

// A whole stream. Maps are given as red, green, blue bytes (3 x 2^k of them, k 1 to 8);
// empty means none.
struct Picture {
  std::string signature = "GIF87a";
  std::uint16_t screen_width = 0;
  std::uint16_t screen_height = 0;
  Bytes global_map;
  std::uint8_t background = 0;
  Bytes before_image;  // extensions, stray zeros: whatever stands between map and image
  std::uint16_t width = 1;
  std::uint16_t height = 1;
  bool interlaced = false;
  Bytes local_map;
  Bytes raster;  // as LzwData gives it
  Bytes after_image = {0x3B};
};
Bytes Build(const Picture& picture);

// The row numbers of an interlaced image of `height` rows in the order its data holds them:
// every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<int> InterlacedOrder(int height);

// A colour map of 2^bits entries whose components are all distinct-ish, from the generator.
Bytes RandomMap(int bits, std::mt19937& random);

}  // namespace gif_fixtures
