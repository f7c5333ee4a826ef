// The status line of the terminal's note while the picture waits in its window: whole where it
// fits on one row, cut so that it keeps off the last column where it does not, since the erase
// starts from its first character and a line that filled the row could scroll the terminal.
#include "maskgen/screen/window_note.h"

#include <gtest/gtest.h>

#include <string>

namespace maskgen {
namespace {

TEST(WindowNoteTest, TheLineKeepsOffTheLastColumn) {
  const std::string whole = "-- the picture is in its window: press a key to write the mask --";
  struct Case {
    int columns;
    std::string want;
  };
  const Case kCases[] = {
      {0, whole},  // a terminal that tells no size
      {200, whole},
      {static_cast<int>(whole.size()) + 1, whole},
      {static_cast<int>(whole.size()), whole.substr(0, whole.size() - 1)},
      {20, whole.substr(0, 19)},
      {1, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns");
    EXPECT_EQ(WindowNoteLine("press a key to write the mask", c.columns), c.want);
  }
}

}  // namespace
}  // namespace maskgen
