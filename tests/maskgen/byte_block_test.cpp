// The mask of a comparison's result, in whichever body this build compiles (the portable test
// target builds the plain one): bit i tells byte i, counted from the lowest address.
#include "maskgen/mask/byte_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using maskgen::Bytes16;

// Bytes16 with FFh at every position whose bit is set in `mask`, 0 elsewhere.
Bytes16 Flags(std::uint32_t mask) {
  std::uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = (mask >> i) & 1 ? 0xFF : 0x00;
  Bytes16 flags;
  std::memcpy(&flags, bytes, sizeof flags);
  return flags;
}

TEST(ByteMask, EachFlagByteGivesItsOwnBit) {
  const std::uint32_t kCases[] = {
      0x0000, 0xFFFF, 0x0001, 0x8000, 0x0080, 0x0100,  // the ends of the block and of each half
      0x00FF, 0xFF00, 0x5555, 0xAAAA, 0x8001, 0x1234,
  };
  for (const std::uint32_t mask : kCases) {
    SCOPED_TRACE(std::to_string(mask));
    EXPECT_EQ(maskgen::ByteMask(Flags(mask)), mask);
  }
}

TEST(ByteMask, EveryMaskOfEachHalf) {
  for (std::uint32_t half = 0; half < 256; ++half) {
    SCOPED_TRACE(std::to_string(half));
    EXPECT_EQ(maskgen::ByteMask(Flags(half)), half);
    EXPECT_EQ(maskgen::ByteMask(Flags(half << 8)), half << 8);
    EXPECT_EQ(maskgen::ByteMask(Flags(half | (255 - half) << 8)), half | (255 - half) << 8);
  }
}

// A comparison of the frame's bytes with zero, as the scan makes it.
TEST(ByteMask, OfAComparisonWithZero) {
  std::uint8_t bytes[16] = {0, 1, 0, 255, 0, 0, 7, 0, 128, 0, 0, 0, 9, 0, 0, 1};
  Bytes16 block;
  std::memcpy(&block, bytes, sizeof block);
  const Bytes16 zero = reinterpret_cast<Bytes16>(block == 0);
  EXPECT_EQ(maskgen::ByteMask(zero), 0b0110'1110'1011'0101u);
}

}  // namespace
