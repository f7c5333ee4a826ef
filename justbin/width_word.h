// The width word, the third parameter: an optional "+" or "-", then decimal digits or "$" and
// hexadecimal digits (letters in either case). Only a word that is wholly such a number and
// whose value lies in 0..255 gives a width.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace justbin {

std::optional<std::uint8_t> ParseWidthWord(std::string_view word);

}  // namespace justbin
