// The picture in the terminal: the colour arithmetic as pure functions, the drawing replayed
// onto a screen, and the real program in tmux.
#include "maskgen/screen/terminal_picture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "maskgen/frame/frame.h"
#include "maskgen/picture/palette.h"
#include "maskgen/screen/display_colour.h"
#include "support/display_test_support.h"

namespace maskgen {
namespace {

using display_test::Colour8;
using display_test::TermColour;

// The block picture as the run hands it to the display: the frame of indices and the palette
// of 6-bit levels with entry 0 black.
struct ShownPicture {
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(kFrameSize);
  std::array<std::uint8_t, kPaletteBytes> palette{};
};

ShownPicture BlockPicture() {
  ShownPicture p;
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x)
      p.frame[y * kFrameWidth + x] = display_test::PixelIndex(x, y);
  }
  const auto colours = display_test::FileColours();
  for (int i = 1; i < 256; ++i) {
    p.palette[3 * i] = static_cast<std::uint8_t>(colours[i].red >> 2);
    p.palette[3 * i + 1] = static_cast<std::uint8_t>(colours[i].green >> 2);
    p.palette[3 * i + 2] = static_cast<std::uint8_t>(colours[i].blue >> 2);
  }
  return p;
}

TEST(DisplayColour, SixBitLevelsBecomeEightBits) {
  const struct {
    int level;
    int shown;
  } kCases[] = {{0, 0},
                {1, 4},
                {15, 60},
                {16, 65},
                {32, 130},
                {62, 251},
                {63, 255},
                // only the low six bits of a palette byte count
                {64, 0},
                {0xFF, 255}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(ExpandLevel(static_cast<std::uint8_t>(c.level)), c.shown);
  }
}

TEST(TerminalPicture, ColourDepthFollowsColorterm) {
  const struct {
    const char* colorterm;
    TerminalColours want;
  } kCases[] = {
      {nullptr, TerminalColours::Palette256},     {"", TerminalColours::Palette256},
      {"truecolor", TerminalColours::TrueColour}, {"24bit", TerminalColours::TrueColour},
      {"256color", TerminalColours::Palette256},  {"truecolour", TerminalColours::Palette256}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.colorterm == nullptr ? "(unset)" : c.colorterm);
    EXPECT_EQ(TerminalColoursFor(c.colorterm), c.want);
  }
}

TEST(TerminalPicture, LayoutIsTheLargestFourByThreeThatFits) {
  const struct {
    int columns, rows;
    PictureLayout want;  // columns, rows, left, top
  } kCases[] = {
      {80, 24, {64, 24, 8, 0}},          // height-bound: 64 x 48 picture pixels
      {80, 40, {80, 30, 0, 5}},          // width-bound: 80 x 60
      {81, 30, {80, 30, 0, 0}},          // 81 columns give no whole extra row
      {200, 60, {160, 60, 20, 0}},       //
      {1000, 400, {640, 240, 180, 80}},  // never larger than the frame itself
      {3, 1, {3, 1, 0, 0}},              // the smallest picture there is
      {2, 10, {}},                       // no room for one row
      {0, 0, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    EXPECT_EQ(LayoutPicture(c.columns, c.rows), c.want);
  }
}

TEST(TerminalPicture, CellColourIsTheRoundedMeanOfItsPixels) {
  std::vector<std::uint8_t> frame(kFrameSize, 0);
  std::array<std::uint8_t, kPaletteBytes> palette{};
  auto set_entry = [&](int i, int r, int g, int b) {
    palette[3 * i] = static_cast<std::uint8_t>(r);
    palette[3 * i + 1] = static_cast<std::uint8_t>(g);
    palette[3 * i + 2] = static_cast<std::uint8_t>(b);
  };
  set_entry(1, 63, 0, 0);   // 255, 0, 0
  set_entry(2, 0, 0, 63);   // 0, 0, 255
  set_entry(3, 32, 16, 1);  // 130, 65, 4
  frame[0] = 1;             // row 0: 1 2 3 0 ...
  frame[1] = 2;
  frame[2] = 3;
  frame[kFrameWidth] = 2;  // row 1: 2 2 ...
  frame[kFrameWidth + 1] = 2;

  const struct {
    const char* name;
    int x0, x1, y0, y1;
    Rgb want;
  } kCases[] = {
      {"one pixel", 0, 1, 0, 1, {255, 0, 0}},
      {"red and blue: 127.5 rounds up", 0, 2, 0, 1, {128, 0, 128}},
      {"red, blue, level 32/16/1", 0, 3, 0, 1, {128, 22, 86}},
      {"index 0 counts as its palette colour", 2, 4, 0, 1, {65, 33, 2}},
      {"a square over two rows", 0, 2, 0, 2, {64, 0, 191}},
      {"a column", 1, 2, 0, 2, {0, 0, 255}},
      {"the whole frame", 0, kFrameWidth, 0, kFrameHeight, {0, 0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Rgb got = AverageColour(frame.data(), palette.data(), c.x0, c.x1, c.y0, c.y1);
    EXPECT_EQ(got.red, c.want.red);
    EXPECT_EQ(got.green, c.want.green);
    EXPECT_EQ(got.blue, c.want.blue);
  }
}

TEST(TerminalPicture, NearestOfThe256ColourPalette) {
  const struct {
    Rgb colour;
    int want;
  } kCases[] = {
      {{0, 0, 0}, 16},
      {{255, 255, 255}, 231},
      {{255, 0, 0}, 196},
      {{0, 255, 0}, 46},
      {{0, 0, 255}, 21},
      {{95, 135, 175}, 67},
      {{128, 0, 128}, 90},     // cube (135, 0, 135)
      {{128, 128, 128}, 244},  // grey 128 beats cube 135
      {{100, 100, 100}, 241},  // grey 98
      {{8, 8, 8}, 232},
      {{3, 3, 3}, 16},  // black is nearer than grey 8
      {{238, 238, 238}, 255},
      {{250, 250, 250}, 231},
      {{114, 114, 115}, 243},  // between cube 95
                               // and 135 a grey
                               // wins
      {{200, 48, 0}, 166},     // 48 is nearer 95 than 0
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.colour.red) + "," + std::to_string(c.colour.green) + "," +
                 std::to_string(c.colour.blue));
    EXPECT_EQ(NearestPaletteColour(c.colour), c.want);
  }
}

// Draws the block picture on an 80 x 24 screen: every cell is 10 x 10 frame pixels inside one
// block, so each cell shows its block's colour, in both halves, with both colours explicit; the
// margins beside the picture are explicitly black, whatever the terminal's own background.
TEST(TerminalPicture, DrawingGivesEveryCellItsBlockColour) {
  const ShownPicture picture = BlockPicture();
  const PictureLayout layout = LayoutPicture(80, 24);
  const struct {
    TerminalColours colours;
    const char* name;
  } kDepths[] = {{TerminalColours::TrueColour, "24-bit"}, {TerminalColours::Palette256, "256"}};
  for (const auto& depth : kDepths) {
    SCOPED_TRACE(depth.name);
    const auto screen = display_test::ReplayTerminal(
        DrawPicture(picture.frame.data(), picture.palette.data(), layout, depth.colours), 80, 24);
    const TermColour black = depth.colours == TerminalColours::TrueColour
                                 ? TermColour{TermColour::Kind::Direct, 0, {}}
                                 : TermColour{TermColour::Kind::Indexed, 16, {}};
    for (int column : {0, layout.left - 1, layout.left + layout.columns, 79}) {
      SCOPED_TRACE("margin column " + std::to_string(column));
      EXPECT_EQ(screen[0][column].bg, black) << display_test::Describe(screen[0][column].bg);
      EXPECT_EQ(screen[23][column].bg, black) << display_test::Describe(screen[23][column].bg);
    }
    for (int row = 0; row < layout.rows; ++row) {
      for (int column = 0; column < layout.columns; ++column) {
        const int bx = column * 10 / display_test::kBlockWidth;
        const int by = row * 20 / display_test::kBlockHeight;
        const Colour8 c = display_test::BlockColourBeforeScan(bx, by);
        TermColour want{TermColour::Kind::Direct, 0, c};
        if (depth.colours == TerminalColours::Palette256) {
          want = TermColour{TermColour::Kind::Indexed,
                            NearestPaletteColour(Rgb{static_cast<std::uint8_t>(c.red),
                                                     static_cast<std::uint8_t>(c.green),
                                                     static_cast<std::uint8_t>(c.blue)}),
                            {}};
        }
        const auto& cell = screen[layout.top + row][layout.left + column];
        SCOPED_TRACE("cell " + std::to_string(column) + ", " + std::to_string(row));
        ASSERT_EQ(cell.text, "\xe2\x96\x80");
        ASSERT_EQ(cell.fg, want) << display_test::Describe(cell.fg);
        ASSERT_EQ(cell.bg, want) << display_test::Describe(cell.bg);
      }
    }
  }
}

}  // namespace
}  // namespace maskgen

namespace maskgen {
namespace {

TEST(TerminalPicture, TheRowBelowThePictureIsKeptFree) {
  const struct {
    int columns, rows;
    ScreenLayout want;  // the picture (columns, rows, left, top), whether a row says the step
  } kCases[] = {
      {80, 24, {{61, 23, 9, 0}, true, 80}},  // the picture gives up its last row
      {80, 40, {{80, 30, 0, 4}, true, 80}},  // width-bound: the free rows are shared out as before
      {1000, 400, {{640, 240, 180, 79}, true, 1000}},
      {80, 2, {{3, 1, 38, 0}, true, 80}},   // one row for the picture, one for the words
      {80, 1, {{3, 1, 38, 0}, false, 80}},  // one row only: the picture has it
      {2, 10, {{}, false, 2}},              // no picture, so nothing below it either
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    const ScreenLayout got = LayoutScreen(c.columns, c.rows);
    EXPECT_EQ(got, c.want);
    if (got.step_row) {
      EXPECT_LT(got.picture.top + got.picture.rows, c.rows);
    }
  }
}

std::string RowText(const std::vector<std::vector<display_test::TermCell>>& screen, int row) {
  std::string text;
  for (const auto& cell : screen[row]) text += cell.text;
  return text;
}

// The words sit in the middle of the row right below the picture, light grey on black, cut so
// that the last column stays blank; words written over longer ones leave nothing of them.
TEST(TerminalPicture, TheStepRowSaysWhatTheNextKeyDoes) {
  const ShownPicture picture = BlockPicture();
  const std::string mark(NextStepWords(NextStep::MarkBackground));
  const std::string write(NextStepWords(NextStep::WriteMask));
  const struct {
    const char* name;
    int columns, rows;
    std::vector<std::string> words;  // written one after the other
    std::string want;                // the row as it ends up
  } kCases[] = {
      {"80 x 24", 80, 24, {mark}, std::string(23, ' ') + mark + std::string(23, ' ')},
      {"80 x 40", 80, 40, {mark}, std::string(23, ' ') + mark + std::string(23, ' ')},
      {"the second step over the first",
       80,
       24,
       {mark, write},
       std::string(25, ' ') + write + std::string(26, ' ')},
      {"a narrow terminal", 22, 10, {mark}, mark.substr(0, 21) + " "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ScreenLayout layout = LayoutScreen(c.columns, c.rows);
    ASSERT_TRUE(layout.step_row);
    std::string bytes = DrawPicture(picture.frame.data(), picture.palette.data(), layout.picture,
                                    TerminalColours::TrueColour);
    for (const auto& words : c.words)
      bytes += DrawStepRow(words, layout, TerminalColours::TrueColour);
    const auto screen = display_test::ReplayTerminal(bytes, c.columns, c.rows);
    const int step_row = layout.picture.top + layout.picture.rows;
    EXPECT_EQ(RowText(screen, step_row), c.want);
    const TermColour black{TermColour::Kind::Direct, 0, {}};
    const TermColour grey{TermColour::Kind::Direct, 0, {192, 192, 192}};
    for (int column = 0; column < c.columns; ++column) {
      const auto& cell = screen[step_row][column];
      SCOPED_TRACE("column " + std::to_string(column));
      EXPECT_EQ(cell.bg, black) << display_test::Describe(cell.bg);
      if (cell.text != " ") {
        EXPECT_EQ(cell.fg, grey) << display_test::Describe(cell.fg);
      }
    }
    // The picture's last row is still the picture's.
    EXPECT_EQ(screen[step_row - 1][layout.picture.left].text, "\xe2\x96\x80");
  }
  {
    SCOPED_TRACE("256 colours");
    const ScreenLayout layout = LayoutScreen(80, 24);
    const auto screen = display_test::ReplayTerminal(
        DrawStepRow(mark, layout, TerminalColours::Palette256), 80, 24);
    EXPECT_EQ(screen[23][23].fg, (TermColour{TermColour::Kind::Indexed, 250, {}}));
    EXPECT_EQ(screen[23][0].bg, (TermColour{TermColour::Kind::Indexed, 16, {}}));
  }
  EXPECT_EQ(DrawStepRow(mark, LayoutScreen(80, 1), TerminalColours::TrueColour), "");
}

TEST(TerminalPicture, TheTitleKeepsControlCharactersOut) {
  const struct {
    const char* name;
    std::string title;
    std::string want;
  } kCases[] = {
      {"plain", "maskgen - a.gif - press a key to write the mask",
       "\x1b]0;maskgen - a.gif - press a key to write the mask\a"},
      {"a bell and an escape in the name", "maskgen - a\a\x1b]2;x.gif",
       "\x1b]0;maskgen - a??]2;x.gif\a"},
      {"a line feed, a tab and DEL", "a\nb\tc\x7f", "\x1b]0;a?b?c?\a"},
      {"UTF-8 stays", "caf\xc3\xa9.gif", "\x1b]0;caf\xc3\xa9.gif\a"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SetTitle(c.title), c.want);
  }
}

}  // namespace
}  // namespace maskgen
