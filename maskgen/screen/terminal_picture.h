// The frame shown as a picture in the terminal on standard output, for users who have no
// window: each character cell is an upper-half block whose foreground is the upper pixel and
// whose background the lower one, so a cell shows two picture pixels one above the other.
// The picture is scaled down to fit the terminal, keeping its 4:3 shape, on the terminal's
// alternate screen so that the shell's screen comes back as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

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

// The whole screen during a pause: the picture, and on the row right below it the words that
// say what the next key does. The picture takes the largest 4:3 place in the rows above the
// terminal's last, so that such a row is free on every terminal of two rows or more; on a
// terminal of one row the picture has it and nothing is said there (step_row false).
struct ScreenLayout {
  PictureLayout picture;
  bool step_row = false;
  int terminal_columns = 0;
  friend bool operator==(const ScreenLayout&, const ScreenLayout&) = default;
};
ScreenLayout LayoutScreen(int terminal_columns, int terminal_rows);

// The bytes that write `words` (plain ASCII) light grey on black in the middle of the row below
// the picture, cut to the terminal's width less its last column, the rest of the row black; nothing
// when the layout has no such row.
std::string DrawStepRow(std::string_view words, const ScreenLayout& layout,
                        TerminalColours colours);

// The bytes that set the terminal's title (and icon name) to `title`, its control characters
// shown as '?' so that none can end the sequence early or start another.
std::string SetTitle(std::string_view title);

// The display layer. The alternate screen is entered (cursor hidden) when there is first
// something to show in graphics mode, and left when graphics mode ends or the program ends
// any other way, so a message written before or after the picture stays on the normal screen.
// While the picture is up, the row below it and the terminal's title say what the next key
// does, in the window's words; the title the terminal had is pushed on its title stack on the
// way in and popped on every way out, and the row goes with the alternate screen.
// The picture is drawn again when the terminal changes size, noticed while a pause polls.
// For a stop from the terminal (Ctrl-Z), both async-signal-safe: Suspend leaves the alternate
// screen, showing the cursor, so the shell's screen is back while the job is stopped; Resume
// takes it again once the job continues, and the picture is drawn anew at the pause's next
// look at the display. Neither does anything while no picture is up.
void SuspendTerminalPicture();
void ResumeTerminalPicture();

class TerminalPicture final : public Display {
 public:
  // The title names the picture as typed, as the window's does.
  TerminalPicture(TerminalColours colours, std::string picture_name)
      : colours_(colours), picture_name_(std::move(picture_name)) {}
  ~TerminalPicture() override;
  TerminalPicture(const TerminalPicture&) = delete;
  TerminalPicture& operator=(const TerminalPicture&) = delete;

  void ShowMode(bool graphics) override;
  void ShowFrame(const std::uint8_t* frame, const std::uint8_t* palette) override;
  DisplayEvent PollEvent() override;
  bool PictureOnView() const override;
  void ShowNextStep(NextStep step) override;

 private:
  void Draw() const;
  std::string StepBytes(const ScreenLayout& layout) const;

  TerminalColours colours_;
  std::string picture_name_;
  NextStep step_ = NextStep::MarkBackground;
  bool graphics_ = false;
  const std::uint8_t* frame_ = nullptr;
  const std::uint8_t* palette_ = nullptr;
};

}  // namespace maskgen
