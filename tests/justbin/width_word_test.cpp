// The width word: only a whole number in 0..255, decimal or "$" hexadecimal, gives a width.
#include <gtest/gtest.h>

#include <string>

#include "justbin/width_word.h"
#include "tests/justbin/width_word_cases.h"

namespace {

TEST(ParseWidthWord, GivesTheWidthOfEveryWordInTheTable) {
  for (const auto& c : justbin_cases::kWidthWords) {
    SCOPED_TRACE(std::string("\"") + c.word + '"');
    EXPECT_EQ(justbin::ParseWidthWord(c.word), c.width);
  }
}

TEST(LooksLikeShellExpandedHex, HoldsForTheLettersTheShellLeavesOfAnUnquotedHexWidth) {
  for (const auto& c : justbin_cases::kWidthWords) {
    SCOPED_TRACE(std::string("\"") + c.word + '"');
    EXPECT_EQ(justbin::LooksLikeShellExpandedHex(c.word), c.shell_left_hex);
  }
}

}  // namespace
