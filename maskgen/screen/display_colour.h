// Colours as the display layers show them: the palette holds 6-bit levels (0 to 63), screens
// take 8-bit ones. Shared by the window and the terminal picture so both show the same colours.
#pragma once

#include <cstdint>

namespace maskgen {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A 6-bit level v as 8 bits: the top two bits repeat into the bottom, so 0 stays 0 and 63 is
// 255. Only the low six bits of a palette byte count, as on the PC's colour hardware.
constexpr std::uint8_t ExpandLevel(std::uint8_t level) {
  const int v = level & 0x3F;
  return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

// The 8-bit colour of a colour index under a 768-byte palette of 6-bit levels.
constexpr Rgb PaletteColour(const std::uint8_t* palette, std::uint8_t index) {
  const std::uint8_t* entry = palette + 3 * index;
  return Rgb{ExpandLevel(entry[0]), ExpandLevel(entry[1]), ExpandLevel(entry[2])};
}

}  // namespace maskgen
