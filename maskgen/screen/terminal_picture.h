// The frame shown as a picture in the terminal on standard output, for users who have no
// window: each character cell is an upper-half block whose foreground is the upper pixel and
// whose background the lower one, so a cell shows two picture pixels one above the other.
// The picture is scaled down to fit the terminal, keeping its 4:3 shape, on the terminal's
// alternate screen so that the shell's screen comes back as it was.
#pragma once

#include <cstdint>
#include <string>

#include "maskgen/screen/display.h"
#include "maskgen/screen/display_colour.h"

namespace maskgen {

enum class TerminalColours { Palette256, TrueColour };

// 24-bit colour when COLORTERM (may be null) says "truecolor" or "24bit"; otherwise the
// terminal is taken to know the 256-colour palette.
TerminalColours TerminalColoursFor(const char* colorterm);

// Where the picture lies on a terminal of the given size: its width in cells (one picture
// pixel each), its height in cells (two picture pixels each), and the cells left of and above
// it, so that it sits in the middle. Width 0 when the terminal has no room for it.
struct PictureLayout {
  int columns = 0;
  int rows = 0;
  int left = 0;
  int top = 0;
  friend bool operator==(const PictureLayout&, const PictureLayout&) = default;
};
PictureLayout LayoutPicture(int terminal_columns, int terminal_rows);

// The mean 8-bit colour of the frame's pixels in columns [x0, x1) and rows [y0, y1), each
// channel rounded to the nearest whole value (halves up). The range must not be empty.
Rgb AverageColour(const std::uint8_t* frame, const std::uint8_t* palette, int x0, int x1, int y0,
                  int y1);

// The index of the nearest colour (least squared distance) among the fixed colours 16 to 255
// of the xterm 256-colour palette: the 6 x 6 x 6 cube and the 24 greys. Colours 0 to 15 are
// left out because every terminal sets them as it likes.
std::uint8_t NearestPaletteColour(Rgb colour);

// The bytes that clear the screen to black and draw the whole frame at the layout's place,
// every cell with both its colours given.
std::string DrawPicture(const std::uint8_t* frame, const std::uint8_t* palette,
                        const PictureLayout& layout, TerminalColours colours);

// The display layer. The alternate screen is entered (cursor hidden) when there is first
// something to show in graphics mode, and left when graphics mode ends or the program ends
// any other way, so a message written before or after the picture stays on the normal screen.
// The picture is drawn again when the terminal changes size, noticed while a pause polls.
// For a stop from the terminal (Ctrl-Z), both async-signal-safe: Suspend leaves the alternate
// screen, showing the cursor, so the shell's screen is back while the job is stopped; Resume
// takes it again once the job continues, and the picture is drawn anew at the pause's next
// look at the display. Neither does anything while no picture is up.
void SuspendTerminalPicture();
void ResumeTerminalPicture();

class TerminalPicture final : public Display {
 public:
  explicit TerminalPicture(TerminalColours colours) : colours_(colours) {}
  ~TerminalPicture() override;
  TerminalPicture(const TerminalPicture&) = delete;
  TerminalPicture& operator=(const TerminalPicture&) = delete;

  void ShowMode(bool graphics) override;
  void ShowFrame(const std::uint8_t* frame, const std::uint8_t* palette) override;
  DisplayEvent PollEvent() override;
  bool HasEvents() const override;
  bool PictureOnView() const override;
  // The terminal picture says nothing of the keys: all it writes goes to standard output.
  void ShowNextStep(NextStep) override {}

 private:
  void Draw() const;

  TerminalColours colours_;
  bool graphics_ = false;
  const std::uint8_t* frame_ = nullptr;
  const std::uint8_t* palette_ = nullptr;
};

}  // namespace maskgen
