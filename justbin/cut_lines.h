// The lines cut short by their TABs, as the record file counts them and the closing report
// names them.
#pragma once

#include <cstdint>

namespace justbin {

// How many lines were cut, and the first few line numbers.
struct CutLines {
  static constexpr int kNamed = 5;
  std::uint64_t count = 0;
  std::uint64_t first[kNamed] = {};
  void Add(std::uint64_t line_number) {
    if (count < kNamed) first[count] = line_number;
    ++count;
  }
};

}  // namespace justbin
