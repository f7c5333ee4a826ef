// The LZW decoder's code stream: the raster data's sub-blocks joined, and the codes taken from
// them. Used by the decoder alone.
#pragma once

#include <cstdint>
#include <cstring>

#include "maskgen/picture/byte_source.h"
#include "maskgen/process/code_sites.h"

namespace maskgen::lzw {

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Codes are packed least significant bit first. From `bit` on, the bits of the code that
// starts there and of the codes behind it, at least 57 bits; the bytes hold at least 8 from
// the code's first byte on.
inline std::uint64_t CodeBits(const std::uint8_t* bytes, std::uint32_t bit) {
  return Load64(bytes + bit / 8) >> (bit % 8);
}
// The code of `mask` bits starting at `bit`.
inline unsigned CodeAt(const std::uint8_t* bytes, std::uint32_t bit, std::uint32_t mask) {
  return static_cast<unsigned>(CodeBits(bytes, bit)) & mask;
}

// ---------------------------------------------------------------------------------------
// The code stream. Sub-blocks are joined without their length bytes, so a code is taken
// from wherever it lies with one unaligned 8-byte load. A sub-block is read whole when a code
// first needs one of its bits, exactly as a byte-at-a-time reader would read it, so what is
// read, and where the data is found to end or fail, is the same.
class JoinedSubBlocks {
 public:
  // Left over from the last sub-block (under 12 bits, so at most 2 bytes), one sub-block,
  // and room for the 8-byte load behind the last byte.
  static constexpr std::size_t kCapacity = 8 + 255 + 8;
  static constexpr std::uint32_t kDataEnded = 0xFFFFFFFF;

  // `bytes` is kCapacity bytes.
  JoinedSubBlocks(ByteSource& file, std::uint8_t* bytes) : file_(file), bytes_(bytes) {}

  const std::uint8_t* bytes() const { return bytes_; }
  std::uint32_t bits() const { return count_ * 8; }

  // Drops the bytes before `bit` and reads the next sub-block behind what is left; returns
  // where `bit` now lies, or kDataEnded when the data ran out: a zero length byte, or a
  // sub-block shorter than its length byte.
  std::uint32_t ReadNext(std::uint32_t bit) {
    const std::uint32_t used = bit / 8;
    const std::uint32_t kept = count_ - used;
    for (std::uint32_t i = 0; i < kept; ++i) bytes_[i] = bytes_[used + i];
    count_ = kept;
    const std::uint8_t length = file_.ReadByte(kSiteRasterLength);
    if (length == 0) return kDataEnded;
    if (file_.ReadCounted(bytes_ + count_, length, kSiteRasterData) < length) return kDataEnded;
    count_ += length;
    return bit - used * 8;
  }

 private:
  ByteSource& file_;
  std::uint8_t* bytes_;
  std::uint32_t count_ = 0;
};

}  // namespace maskgen::lzw
