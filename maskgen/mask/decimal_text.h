// Decimal numbers written straight into a text being built, for the listing and the mask
// file, which hold seven numbers on each of up to 153,600 runs. Every number of a run is
// below a million, and is written from a table of the thousand three-digit groups with no
// count of its digits and no more than one division.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// A short text held in one word of eight bytes, in the order the bytes have in memory on a
// little-endian machine (the one kind on which words are used), so that it goes into a text
// being built with a single store. The bytes behind its `size` are of no account: what is
// put after it overwrites them, and those behind a text's end were never part of it.
struct TextWord {
  std::uint64_t bytes = 0;
  std::uint32_t size = 0;
};

// True where texts are built from words.
inline constexpr bool kTextWords = std::endian::native == std::endian::little;

// Bytes a PutWord call may write beyond the end it returns.
inline constexpr std::size_t kWordSpill = 7;

// Stores all eight bytes of the word at p and returns the end of its text.
inline char* PutWord(char* p, TextWord word) {
  std::memcpy(p, &word.bytes, sizeof word.bytes);
  return p + word.size;
}

// The word of `text`, of at most eight bytes, the rest zero.
constexpr TextWord WordOf(std::string_view text) {
  TextWord word;
  for (std::size_t i = 0; i < text.size() && i < 8; ++i) {
    word.bytes |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
  }
  word.size = static_cast<std::uint32_t>(text.size());
  return word;
}

// `first`, whose bytes behind its size are zero, followed by `then`, of at most eight bytes
// together.
constexpr TextWord Joined(TextWord first, TextWord then) {
  return {first.bytes | then.bytes << (8 * first.size), first.size + then.size};
}

namespace decimal_detail {

// Group n as a word: bytes 0 to 2 hold its three digits with leading zeros (`whole`), or only
// those it has without them (`leading`), and byte 7 of a leading word how many that is.
struct GroupWords {
  std::uint64_t whole[1000] = {};
  std::uint64_t leading[1000] = {};
};

constexpr GroupWords MakeGroupWords() {
  GroupWords words;
  for (std::uint32_t n = 0; n < 1000; ++n) {
    const Group& g = kGroups.at[n];
    words.whole[n] = WordOf(std::string_view(g.digits, 3)).bytes;
    words.leading[n] = WordOf(std::string_view(g.digits + 3 - g.length, g.length)).bytes |
                       std::uint64_t{g.length} << 56;
  }
  return words;
}

inline constexpr GroupWords kGroupWords = MakeGroupWords();

}  // namespace decimal_detail

// n below a million in decimal, as std::to_chars writes it, in a word: its leading group
// without leading zeros, then for a number of a thousand or more the whole second group.
inline TextWord ShortDecimalWord(std::uint32_t n) {
  using decimal_detail::kGroupWords;
  if (n < 1000) {
    const std::uint64_t word = kGroupWords.leading[n];
    return {word, static_cast<std::uint32_t>(word >> 56)};
  }
  const std::uint32_t high = n / 1000;
  const std::uint64_t first = kGroupWords.leading[high];
  const auto first_size = static_cast<std::uint32_t>(first >> 56);
  return {first | kGroupWords.whole[n - high * 1000] << (8 * first_size), first_size + 3};
}

}  // namespace maskgen
