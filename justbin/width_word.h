// The width word, the third parameter: an optional "+" or "-", then decimal digits or "$" and
// hexadecimal digits (letters in either case). Only a word that is wholly such a number and
// whose value lies in 0..255 gives a width.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace justbin {

std::optional<std::uint8_t> ParseWidthWord(std::string_view word);

// Whether a width word is what the shell leaves of an unquoted hexadecimal width: $3C becomes
// "C", as the shell expands $3 (most often to nothing), so a word of the letters A to F alone,
// after an optional sign, has most likely lost its "$" and digits on the way.
bool LooksLikeShellExpandedHex(std::string_view word);

}  // namespace justbin
