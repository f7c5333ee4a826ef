// Decimal numbers written straight into a text being built, for the listing and the mask
// file, which hold seven numbers on each of up to 153,600 runs. Every number of a run is
// below a million, and is written from a table of the thousand three-digit groups with no
// count of its digits and no more than one division.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace maskgen {

// Bytes a PutDecimal call may write beyond the end it returns: room the text must have.
inline constexpr std::size_t kDecimalSpill = 3;

namespace decimal_detail {

// Group n: its three digits with leading zeros, then how many of them it has without.
struct Group {
  char digits[3];
  std::uint8_t length;
};

struct Groups {
  Group at[1000] = {};
};

constexpr Groups MakeGroups() {
  Groups groups;
  for (int n = 0; n < 1000; ++n) {
    Group& g = groups.at[n];
    g.digits[0] = static_cast<char>('0' + n / 100);
    g.digits[1] = static_cast<char>('0' + n / 10 % 10);
    g.digits[2] = static_cast<char>('0' + n % 10);
    g.length = static_cast<std::uint8_t>(n >= 100 ? 3 : n >= 10 ? 2 : 1);
  }
  return groups;
}

inline constexpr Groups kGroups = MakeGroups();

// Group n without its leading zeros, as four bytes of which the group's length count; the
// rest is overwritten by what follows.
inline char* PutLeadingGroup(char* p, std::uint32_t n) {
  const Group& g = kGroups.at[n];
  std::memcpy(p, g.digits + 3 - g.length, 4);
  return p + g.length;
}

inline char* PutWholeGroup(char* p, std::uint32_t n) {
  std::memcpy(p, kGroups.at[n].digits, 4);
  return p + 3;
}

// Any n, two digits at a time from the groups' last two.
inline char* PutLarge(char* p, std::uint64_t n) {
  char digits[20];
  char* q = digits + sizeof digits;
  while (n >= 100) {
    q -= 2;
    std::memcpy(q, kGroups.at[n % 100].digits + 1, 2);
    n /= 100;
  }
  if (n >= 10) {
    q -= 2;
    std::memcpy(q, kGroups.at[n].digits + 1, 2);
  } else {
    *--q = static_cast<char>('0' + n);
  }
  const auto size = static_cast<std::size_t>(digits + sizeof digits - q);
  std::memcpy(p, q, size);
  return p + size;
}

inline char* PutUnsigned(char* p, std::uint64_t n) {
  if (n < 1000) return PutLeadingGroup(p, static_cast<std::uint32_t>(n));
  if (n < 1000000) {
    const auto thousands = static_cast<std::uint32_t>(n / 1000);
    p = PutLeadingGroup(p, thousands);
    return PutWholeGroup(p, static_cast<std::uint32_t>(n) - thousands * 1000);
  }
  return PutLarge(p, n);
}

}  // namespace decimal_detail

// Writes `number` in decimal from p on, as std::to_chars does, and returns the end. Up to
// kDecimalSpill bytes behind the end may be written as well.
inline char* PutDecimal(char* p, std::int64_t number) {
  if (number >= 0) return decimal_detail::PutUnsigned(p, static_cast<std::uint64_t>(number));
  *p++ = '-';
  return decimal_detail::PutUnsigned(p, 0 - static_cast<std::uint64_t>(number));
}

}  // namespace maskgen
