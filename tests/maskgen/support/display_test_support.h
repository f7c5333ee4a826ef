// Helpers for the tests of what the user sees: a test picture of flat coloured blocks written
// as a GIF87a file, and a reader of terminal output that rebuilds the screen it draws, cell by
// cell with its colours, from the program's own bytes or from tmux's capture of a pane.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace display_test {

struct Colour8 {
  int red = 0;
  int green = 0;
  int blue = 0;
  friend bool operator==(const Colour8&, const Colour8&) = default;
};

// A 640 x 480 picture of 4 x 4 blocks of 160 x 120 pixels. Block (column bx, row by) has
// colour index BlockIndex(bx, by); block (1, 1) instead holds stripes five pixels wide of
// indices 1 and 3 (red and blue), whose average is known. Row 0 of blocks is all index 0, the
// background, so the picture has exactly one background run (start 0, length 76,800).
inline constexpr int kBlockWidth = 160;
inline constexpr int kBlockHeight = 120;
std::uint8_t BlockIndex(int bx, int by);
std::uint8_t PixelIndex(int x, int y);
bool IsStripedBlock(int bx, int by);

// The picture's colour map as written in the GIF file (8-bit values, multiples of 4 so the
// 6-bit palette keeps them exactly, except index 0, which shows black anyway).
std::array<Colour8, 256> FileColours();
// How index i is shown on screen: index 0 black, others the file colour with its 6-bit level
// v shown as (v << 2) | (v >> 4).
Colour8 ShownColour(std::uint8_t index);
// The colour a block shows before the scan (striped: the rounded mean of its two colours)
// and after it (background painted 1, every other index c painted 255 - c).
Colour8 BlockColourBeforeScan(int bx, int by);
Colour8 BlockColourAfterScan(int bx, int by);

// The picture as GIF87a bytes.
std::string BlockPictureGif();
// Any picture as GIF87a bytes: width x height indices and a 256-entry colour map.
std::string EncodeGif87(int width, int height, const std::vector<std::uint8_t>& indices,
                        const std::array<Colour8, 256>& colours);

// One character cell of a terminal screen as the bytes drawing it leave it.
struct TermColour {
  enum class Kind { Default, Indexed, Direct };
  Kind kind = Kind::Default;
  int index = 0;  // Indexed: 0 to 255
  Colour8 rgb;    // Direct
  friend bool operator==(const TermColour&, const TermColour&) = default;
};
struct TermCell {
  std::string text = " ";  // one UTF-8 character
  TermColour fg;
  TermColour bg;
};

// Replays terminal output (cursor moves, screen and line erasures, SGR colours, UTF-8 text, CR
// and LF; operating system commands such as titles are skipped) onto a screen of columns x rows
// and returns it row by row.
std::vector<std::vector<TermCell>> ReplayTerminal(const std::string& bytes, int columns, int rows);

std::string Describe(const TermColour& colour);

// What a terminal whose TERM is unset or dumb gets while a pause waits with the picture in the
// window, before the scan or after it: the status line, then spaces over it as the pause ends.
std::string PlainWindowNote(bool after_scan);

}  // namespace display_test
