#include "justbin/width_word.h"

namespace justbin {
namespace {

int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

}  // namespace

std::optional<std::uint8_t> ParseWidthWord(std::string_view word) {
  bool negative = false;
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
    negative = word.front() == '-';
    word.remove_prefix(1);
  }
  int base = 10;
  if (!word.empty() && word.front() == '$') {
    base = 16;
    word.remove_prefix(1);
  }
  if (word.empty()) return std::nullopt;

  // The value is held only up to just past 255: a longer number is refused all the same,
  // and a held value never overflows however many digits follow.
  unsigned value = 0;
  for (char c : word) {
    int digit = DigitValue(c, base);
    if (digit < 0) return std::nullopt;
    value = value * base + static_cast<unsigned>(digit);
    if (value > 255) value = 256;
  }
  if (value > 255 || (negative && value != 0)) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

bool LooksLikeShellExpandedHex(std::string_view word) {
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) word.remove_prefix(1);
  if (word.empty()) return false;
  for (char c : word) {
    if (DigitValue(c, 16) < 10) return false;  // a decimal digit, or no hexadecimal digit
  }
  return true;
}

}  // namespace justbin
