// The one palette layout of maskgen: 256 entries of red, green and blue, one byte each, entry i
// at bytes 3i to 3i + 2. The picture loader hands the picture's back in its reading, the run
// hands the screen its own, and the screen keeps the one loaded last; each holds 6-bit levels
// (0 to 63).
#pragma once

#include <array>
#include <cstdint>

namespace maskgen {

inline constexpr int kPaletteEntries = 256;
inline constexpr int kPaletteBytes = 3 * kPaletteEntries;  // 768

using Palette = std::array<std::uint8_t, kPaletteBytes>;

}  // namespace maskgen
