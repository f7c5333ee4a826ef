// The row numbers of an image's rows in the order its data holds them, interlaced or not,
// for rows beyond the passes and past the 16-bit counter's end.
#include "maskgen/picture/row_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> FirstRows(std::uint16_t height, bool interlaced, int count) {
  maskgen::RowOrder order(height, interlaced);
  std::vector<int> rows;
  for (int i = 0; i < count; ++i) {
    rows.push_back(order.row());
    order.Advance();
  }
  return rows;
}

TEST(RowOrderTest, RowsInTheOrderOfTheData) {
  struct Case {
    const char* name;
    std::uint16_t height;
    bool interlaced;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"plain", 4, false, {0, 1, 2, 3, 4, 5}},
      {"plain, height 0", 0, false, {0, 1, 2}},
      {"interlaced, height 1, then row 0", 1, true, {0, 0, 0}},
      {"interlaced, height 2: passes 2 and 3 hold none", 2, true, {0, 1, 0}},
      {"interlaced, height 3: pass 1 holds none", 3, true, {0, 2, 1, 0}},
      {"interlaced, height 4", 4, true, {0, 2, 1, 3, 0}},
      {"interlaced, height 5", 5, true, {0, 4, 2, 1, 3, 0}},
      {"interlaced, height 9", 9, true, {0, 8, 4, 2, 6, 1, 3, 5, 7, 0}},
      {"interlaced, height 17",
       17,
       true,
       {0, 8, 16, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0, 0}},
      {"interlaced, height 0", 0, true, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstRows(c.height, c.interlaced, static_cast<int>(c.want.size())), c.want);
  }
}

TEST(RowOrderTest, EveryRowOnceForEveryHeight) {
  for (int height = 1; height <= 300; ++height) {
    SCOPED_TRACE(height);
    const auto rows = FirstRows(static_cast<std::uint16_t>(height), true, height + 1);
    std::vector<int> seen(static_cast<std::size_t>(height), 0);
    for (int i = 0; i < height; ++i) ++seen[static_cast<std::size_t>(rows[i])];
    EXPECT_EQ(seen, std::vector<int>(static_cast<std::size_t>(height), 1));
    EXPECT_EQ(rows[static_cast<std::size_t>(height)], 0);  // the first row beyond the passes
  }
}

TEST(RowOrderTest, TheRowNumberWrapsAt65536) {
  maskgen::RowOrder plain(1, false);
  for (int i = 0; i < 65535; ++i) plain.Advance();
  EXPECT_EQ(plain.row(), 65535);
  plain.Advance();
  EXPECT_EQ(plain.row(), 0);

  // Pass 0 of an image 65535 rows high: 65528 + 8 wraps to 0, still inside the pass.
  maskgen::RowOrder interlaced(65535, true);
  for (int i = 0; i < 8191; ++i) interlaced.Advance();
  EXPECT_EQ(interlaced.row(), 65528);
  interlaced.Advance();
  EXPECT_EQ(interlaced.row(), 0);
  interlaced.Advance();
  EXPECT_EQ(interlaced.row(), 8);
}

}  // namespace
