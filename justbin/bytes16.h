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
// Byte i is FFh where byte i of `bytes` equals `c`, else 00h.
inline Bytes16 Equal16(Bytes16 bytes, char c) {
  return {_mm_cmpeq_epi8(bytes.lanes, _mm_set1_epi8(c))};
}
inline Bytes16 Equal16(Bytes16 a, Bytes16 b) {
  return {_mm_cmpeq_epi8(a.lanes, b.lanes)};
}
inline Bytes16 Or16(Bytes16 a, Bytes16 b) {
  return {_mm_or_si128(a.lanes, b.lanes)};
}
inline Bytes16 And16(Bytes16 a, Bytes16 b) {
  return {_mm_and_si128(a.lanes, b.lanes)};
}
// Byte i is the smaller of byte i of `a` and of `b`, taken as unsigned.
inline Bytes16 Min16(Bytes16 a, Bytes16 b) {
  return {_mm_min_epu8(a.lanes, b.lanes)};
}
// Byte i is byte i of `a` less byte i of `b`, modulo 256.
inline Bytes16 Subtract16(Bytes16 a, Bytes16 b) {
  return {_mm_sub_epi8(a.lanes, b.lanes)};
}
// The sum of the sixteen bytes, each taken as unsigned.
inline unsigned SumBytes16(Bytes16 bytes) {
  const __m128i sums = _mm_sad_epu8(bytes.lanes, _mm_setzero_si128());
  return static_cast<unsigned>(_mm_cvtsi128_si32(sums) +
                               _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
}
// Bit i is the high bit of byte i.
inline unsigned ByteMask(Bytes16 bytes) {
  return static_cast<unsigned>(_mm_movemask_epi8(bytes.lanes));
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
inline Bytes16 Equal16(Bytes16 bytes, char c) {
  Bytes16 equal;
  for (std::size_t i = 0; i < kBlock; ++i) equal.bytes[i] = bytes.bytes[i] == c ? '\xFF' : 0;
  return equal;
}
inline Bytes16 Equal16(Bytes16 a, Bytes16 b) {
  Bytes16 equal;
  for (std::size_t i = 0; i < kBlock; ++i) equal.bytes[i] = a.bytes[i] == b.bytes[i] ? '\xFF' : 0;
  return equal;
}
inline Bytes16 Or16(Bytes16 a, Bytes16 b) {
  for (std::size_t i = 0; i < kBlock; ++i) a.bytes[i] = static_cast<char>(a.bytes[i] | b.bytes[i]);
  return a;
}
inline Bytes16 And16(Bytes16 a, Bytes16 b) {
  for (std::size_t i = 0; i < kBlock; ++i) a.bytes[i] = static_cast<char>(a.bytes[i] & b.bytes[i]);
  return a;
}
inline Bytes16 Min16(Bytes16 a, Bytes16 b) {
  for (std::size_t i = 0; i < kBlock; ++i) {
    if (static_cast<unsigned char>(b.bytes[i]) < static_cast<unsigned char>(a.bytes[i])) {
      a.bytes[i] = b.bytes[i];
    }
  }
  return a;
}
inline Bytes16 Subtract16(Bytes16 a, Bytes16 b) {
  for (std::size_t i = 0; i < kBlock; ++i) {
    a.bytes[i] = static_cast<char>(static_cast<unsigned char>(a.bytes[i]) -
                                   static_cast<unsigned char>(b.bytes[i]));
  }
  return a;
}
inline unsigned SumBytes16(Bytes16 bytes) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) sum += static_cast<unsigned char>(bytes.bytes[i]);
  return sum;
}
inline unsigned ByteMask(Bytes16 bytes) {
  unsigned mask = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    mask |= unsigned((static_cast<unsigned char>(bytes.bytes[i]) >> 7) & 1) << i;
  }
  return mask;
}

#endif

// Bit i is set when byte i equals `c`.
inline unsigned EqualMask16(Bytes16 bytes, char c) {
  return ByteMask(Equal16(bytes, c));
}

}  // namespace justbin
