// The spaces of a line as bits, for the record builder: found by the line reader on its way to
// the line's end, or by the record builder itself. A line is looked at in blocks of 16 bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "justbin/bytes16.h"

namespace justbin {

inline constexpr char kNoJustifyMark = '\xFD';   // a line holding it is copied, not justified
inline constexpr std::size_t kLineBitWords = 4;  // 256 bytes, enough for the longest line
inline constexpr std::size_t kLineBlocks = kLineBitWords * 64 / kBlock;

struct LineBits {
  // Bit i of word w is set when byte 64 w + i of the line is a space. Only the bits up to the
  // line's last space count: past it they may hold anything.
  std::uint64_t spaces[kLineBitWords] = {};
  std::size_t space_count = 0;
  bool has_tab_or_mark = false;  // the line holds a TAB or the mark FDh
};

// Byte i is FFh for i below 16 and 00h above: from kFirstBytes + 16 - n, the mask that keeps
// the first n bytes of a block.
alignas(32) inline constexpr char kFirstBytes[2 * kBlock] = {
    '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF',
    '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF'};
inline Bytes16 FirstBytes16(std::size_t n) {
  return Load16(kFirstBytes + kBlock - n);
}

// Sets the 16 bits of block `block` of the line.
inline void PutBlockBits(std::uint64_t (&bits)[kLineBitWords], std::size_t block, unsigned mask) {
  if constexpr (std::endian::native == std::endian::little) {
    const auto half = static_cast<std::uint16_t>(mask);
    std::memcpy(reinterpret_cast<char*>(bits) + 2 * block, &half, sizeof half);
  } else {
    const auto shift = 16 * (block % 4);
    bits[block / 4] =
        (bits[block / 4] & ~(std::uint64_t{0xFFFF} << shift)) | (std::uint64_t{mask} << shift);
  }
}

}  // namespace justbin
