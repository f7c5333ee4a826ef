// The row number each row of an image's data is handed on with, in the order the data holds
// the rows: top to bottom, or, for an interlaced image, pass 0 every 8th row from 0, pass 1
// every 8th from 4, pass 2 every 4th from 2 and pass 3 every 2nd from 1. Rows the data holds
// beyond the passes all come as row 0. The row number is a 16-bit counter: a plain image goes
// on from 65535 to 0, and an interlaced step past 65535 wraps the same way.
#pragma once

#include <algorithm>
#include <cstdint>

namespace maskgen {

class RowOrder {
 public:
  constexpr RowOrder(std::uint16_t height, bool interlaced)
      : height_(height), interlaced_(interlaced) {}

  constexpr std::uint16_t row() const { return y_; }

  constexpr void Advance() {
    if (!interlaced_) {
      ++y_;
      return;
    }
    y_ = static_cast<std::uint16_t>(y_ + kStep[pass_]);
    if (y_ >= height_) {
      pass_ = std::min(pass_ + 1, kLastPass);
      while (pass_ < kLastPass && kStart[pass_] >= height_) ++pass_;
      y_ = kStart[pass_];
    }
  }

 private:
  // Pass 4 holds the rows beyond the passes: it steps by 0 from row 0.
  static constexpr std::uint16_t kStep[5] = {8, 8, 4, 2, 0};
  static constexpr std::uint16_t kStart[5] = {0, 4, 2, 1, 0};
  static constexpr int kLastPass = 4;

  std::uint16_t height_;
  bool interlaced_;
  std::uint16_t y_ = 0;
  int pass_ = 0;
};

}  // namespace maskgen
