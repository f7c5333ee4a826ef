// Every width word the tests know, with the width it gives or none when it is refused. The
// parser's unit test and the program's runs both go through this one table.
#pragma once

#include <cstdint>
#include <optional>

namespace justbin_cases {

struct WidthWordCase {
  const char* word;
  std::optional<std::uint8_t> width;  // none: refused
  // Refused, and only letters A to F after an optional sign: what the shell leaves of an
  // unquoted hexadecimal width ($3C gives C), which the refusal points out.
  bool shell_left_hex = false;
};

inline constexpr std::nullopt_t kRefused = std::nullopt;

inline const WidthWordCase kWidthWords[] = {
    // Decimal, with or without a sign and leading zeros.
    {"0", 0},
    {"1", 1},
    {"60", 60},
    {"+60", 60},
    {"0060", 60},
    {"00060", 60},
    {"000000000000000000000250", 250},
    {"255", 255},
    {"-0", 0},
    // "$" and hexadecimal digits, upper or lower case.
    {"$3C", 60},
    {"$3c", 60},
    {"$f", 15},
    {"$FF", 255},
    {"$0", 0},
    {"-$0", 0},
    {"+$10", 16},
    {"+$3C", 60},
    // Out of range.
    {"300", kRefused},
    {"256", kRefused},
    {"-1", kRefused},
    {"-255", kRefused},
    {"$100", kRefused},
    {"$FFFFFFFF", kRefused},
    {"-$3C", kRefused},
    {"4294967356", kRefused},
    {"99999999999999999999", kRefused},
    // Not a number: a letter, even one that is a hexadecimal digit, in a decimal word.
    {"a", kRefused, true},
    {"1a", kRefused},
    {"abc", kRefused, true},
    {"12abc", kRefused},
    {"$3G", kRefused},
    // What the shell leaves of an unquoted $3C, $3c, $FF (when F is unset), +$3C, $1Ab.
    {"C", kRefused, true},
    {"c", kRefused, true},
    {"FF", kRefused, true},
    {"+C", kRefused, true},
    {"-C", kRefused, true},
    {"Ab", kRefused, true},
    {"G", kRefused},
    {"Cg", kRefused},
    {"0x3C", kRefused},
    {"6.0", kRefused},
    {"3$", kRefused},
    // A sign or "$" with no digits behind, a sign in the wrong place, blanks.
    {"", kRefused},
    {"$", kRefused},
    {"+", kRefused},
    {"-", kRefused},
    {"$-3", kRefused},
    {"$+3C", kRefused},
    {"++1", kRefused},
    {"+-1", kRefused},
    {"1 ", kRefused},
    {" 1", kRefused},
    {" 60", kRefused},
    {"6 0", kRefused},
};

}  // namespace justbin_cases
