// Sixteen bytes at a time, for the line reader and the record builder: SSE2 where the processor
// has it, plain loops over the same sixteen bytes elsewhere. Callers are written once, against
// these few operations, so both bodies run the same code above them (the tests build the plain
// one too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace justbin {

inline constexpr std::size_t kBlock = 16;

#if defined(__SSE2__)

struct Bytes16 {
  __m128i lanes;
};

inline Bytes16 Load16(const char* from) {
  return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(from))};
}
inline void Store16(char* to, Bytes16 bytes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes.lanes);
}
inline Bytes16 Splat16(char c) {
  return {_mm_set1_epi8(c)};
}
// Bit i is set when byte i equals `c`.
inline unsigned EqualMask16(Bytes16 bytes, char c) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes.lanes, _mm_set1_epi8(c))));
}

#else

struct Bytes16 {
  char bytes[kBlock];
};

inline Bytes16 Load16(const char* from) {
  Bytes16 loaded;
  std::memcpy(loaded.bytes, from, kBlock);
  return loaded;
}
inline void Store16(char* to, Bytes16 bytes) {
  std::memcpy(to, bytes.bytes, kBlock);
}
inline Bytes16 Splat16(char c) {
  Bytes16 splat;
  std::memset(splat.bytes, c, kBlock);
  return splat;
}
inline unsigned EqualMask16(Bytes16 bytes, char c) {
  unsigned mask = 0;
  for (std::size_t i = 0; i < kBlock; ++i) mask |= unsigned(bytes.bytes[i] == c) << i;
  return mask;
}

#endif

}  // namespace justbin
