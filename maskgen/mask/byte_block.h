// Sixteen bytes at a time, for the background scan. The block types are GCC and Clang vector
// extensions, which every processor compiles; the one operation that needs an instruction of
// the processor's own, the mask of a comparison's result, has an SSE2 body where the processor
// has SSE2 and a plain one elsewhere. The tests build the plain body too.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace maskgen {

// Sixteen bytes, and four 32-bit lanes, in one vector register.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Lanes4 = std::int32_t __attribute__((vector_size(16)));

inline constexpr std::int32_t kBlock = sizeof(Bytes16);

// Bit i of the result is set when byte i of the block (counted from the lowest address) is
// FFh, as in a comparison's result, and clear when it is 0.
inline std::uint32_t ByteMask(Bytes16 flags) {
#if defined(__SSE2__)
  return static_cast<std::uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(flags)));
#else
  // Each half of the block is read as one 64-bit word with byte 0 lowest. Bit 7 of each byte,
  // shifted down, leaves one bit per byte at bits 0, 8, ..., 56. The multiplication gathers
  // them in the top byte: byte i's bit meets the factor's byte 7 - i and lands at bit 56 + i.
  // No two partial products share a bit, so nothing carries.
  std::uint32_t mask = 0;
  for (int half = 0; half < 2; ++half) {
    std::uint64_t word;
    std::memcpy(&word, reinterpret_cast<const std::uint8_t*>(&flags) + 8 * half, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    word &= 0x8080808080808080ULL;
    mask |= static_cast<std::uint32_t>(((word >> 7) * 0x0102040810204080ULL) >> 56) << (8 * half);
  }
  return mask;
#endif
}

}  // namespace maskgen
