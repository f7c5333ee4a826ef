// The width word: only a whole number in 0..255, decimal or "$" hexadecimal, gives a width.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "justbin/width_word.h"

namespace {

TEST(ParseWidthWord, AcceptsNumbersFrom0To255) {
  struct Case {
    const char* word;
    int want;
  };
  const Case kCases[] = {
      {"0", 0},     {"60", 60},
      {"+60", 60},  {"$3C", 60},
      {"$3c", 60},  {"255", 255},
      {"$FF", 255}, {"-0", 0},
      {"+$10", 16}, {"0060", 60},
      {"1", 1},     {"$0", 0},
      {"-$0", 0},   {"000000000000000000000250", 250},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(justbin::ParseWidthWord(c.word), std::optional<std::uint8_t>(c.want));
  }
}

TEST(ParseWidthWord, RefusesAnythingElse) {
  const char* const kWords[] = {
      "300",  "256", "-1",   "$FFFFFFFF", "$100", "abc", "12abc",
      "$",    "+",   "-",    "",          "$-3",  "3$",  "1 ",
      " 1",   "6.0", "0x3C", "$3G",       "++1",  "+-1", "99999999999999999999",
      "-255",
  };
  for (const char* word : kWords) {
    SCOPED_TRACE(std::string("\"") + word + '"');
    EXPECT_EQ(justbin::ParseWidthWord(word), std::nullopt);
  }
}

}  // namespace
