#include "maskgen/screen/terminal_picture.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "maskgen/frame/frame.h"
#include "maskgen/process/failure_stop.h"
#include "maskgen/process/text_file.h"
#include "maskgen/process/write_whole.h"
#include "maskgen/screen/sdl_window.h"

namespace maskgen {
namespace {

// What the signal handler and the exit cleanup share with the display; both may run at any
// moment, so they only touch atomics.
struct TerminalState {
  std::atomic<bool> on_alternate_screen{false};
  // The picture must be drawn anew: the terminal changed size, or the job is back from a stop.
  std::atomic<bool> redraw{false};
  // Left for a stop from the terminal, to be taken again when the job continues.
  std::atomic<bool> suspended{false};
  struct sigaction previous_winch {};
  bool winch_handler_installed = false;
};

// Module state: the signal handlers and the exit cleanup give the terminal its screen back.
TerminalState terminal;

// The terminal's title and icon name are pushed with the screen (CSI 22;0 t) and popped with it
// (CSI 23;0 t), so the title the picture set goes wherever the picture goes.
constexpr char kEnterAlternateScreen[] = "\x1b[?1049h\x1b[?25l\x1b[22;0t";
// The alternate screen is cleared before it is left: a terminal resized meanwhile may show
// some of its lines on the normal screen (tmux does), and they had better be blank. That
// clears the row of the next step too.
constexpr char kLeaveAlternateScreen[] = "\x1b[0m\x1b[2J\x1b[?25h\x1b[?1049l\x1b[23;0t";
constexpr char kUpperHalfBlock[] = "\xe2\x96\x80";  // U+2580 in UTF-8

// The levels of each channel in the xterm colour cube (colours 16 to 231).
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// A cell is about twice as high as it is wide, so a half-block cell is about square: the
// picture of 640 x 480 pixels becomes columns x (2 * rows) squares with columns : 2 rows = 4 : 3.
constexpr int kMaxColumns = kFrameWidth;
constexpr int kMaxRows = kFrameHeight / 2;

// The picture is written whatever standard output's mode, so a terminal that another program
// left in non-blocking mode gets the whole picture too. A terminal that went away has nobody
// left to show it to: the rest is dropped.
void WriteToTerminal(const char* bytes, std::size_t size) {
  WriteWhole(STDOUT_FILENO, bytes, size);
}

// Async-signal-safe: runs as an exit cleanup on every way out, signals included.
void LeaveAlternateScreen() {
  if (!terminal.on_alternate_screen.exchange(false)) return;
  WriteWhole(STDOUT_FILENO, kLeaveAlternateScreen, sizeof kLeaveAlternateScreen - 1);
}

void EnterAlternateScreen() {
  if (terminal.on_alternate_screen.load()) return;
  StandardOutput().FlushQuietly();
  AddExitCleanup(&LeaveAlternateScreen);
  terminal.on_alternate_screen.store(true);
  WriteToTerminal(kEnterAlternateScreen, sizeof kEnterAlternateScreen - 1);
}

void NoteResize(int) {
  terminal.redraw.store(true);
}

void WatchResizes() {
  if (terminal.winch_handler_installed) return;
  struct sigaction action {};
  action.sa_handler = &NoteResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  terminal.winch_handler_installed = sigaction(SIGWINCH, &action, &terminal.previous_winch) == 0;
}

void StopWatchingResizes() {
  if (!terminal.winch_handler_installed) return;
  sigaction(SIGWINCH, &terminal.previous_winch, nullptr);
  terminal.winch_handler_installed = false;
  terminal.redraw.store(false);
}

ScreenLayout CurrentLayout() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = 80;  // a terminal that does not tell its size is taken to be the classic one
    size.ws_row = 24;
  }
  return LayoutScreen(size.ws_col, size.ws_row);
}

int NearestCubeStep(int value) {
  int best = 0;
  for (int i = 1; i < static_cast<int>(kCubeLevels.size()); ++i) {
    if (std::abs(kCubeLevels[i] - value) < std::abs(kCubeLevels[best] - value)) best = i;
  }
  return best;
}

int SquaredDistance(Rgb a, int red, int green, int blue) {
  const int dr = a.red - red;
  const int dg = a.green - green;
  const int db = a.blue - blue;
  return dr * dr + dg * dg + db * db;
}

void AppendNumber(std::string& out, int value) {
  out += std::to_string(value);
}

void AppendColour(std::string& out, int selector, Rgb colour, TerminalColours colours) {
  AppendNumber(out, selector);  // 38 foreground, 48 background
  if (colours == TerminalColours::TrueColour) {
    out += ";2;";
    AppendNumber(out, colour.red);
    out += ';';
    AppendNumber(out, colour.green);
    out += ';';
    AppendNumber(out, colour.blue);
  } else {
    out += ";5;";
    AppendNumber(out, NearestPaletteColour(colour));
  }
}

void AppendCellColours(std::string& out, Rgb upper, Rgb lower, TerminalColours colours) {
  out += "\x1b[";
  AppendColour(out, 38, upper, colours);
  out += ';';
  AppendColour(out, 48, lower, colours);
  out += 'm';
}

// The frame pixels that cell column c (or picture pixel row s) covers: [first, next first).
int SpanStart(int index, int cells, int pixels) {
  return index * pixels / cells;
}

}  // namespace

TerminalColours TerminalColoursFor(const char* colorterm) {
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return TerminalColours::TrueColour;
  }
  return TerminalColours::Palette256;
}

PictureLayout LayoutPicture(int terminal_columns, int terminal_rows) {
  PictureLayout layout;
  // columns : 2 rows = 4 : 3, so rows = 3 columns / 8; the tighter of width and height wins.
  layout.rows = std::min({terminal_rows, kMaxRows, terminal_columns * 3 / 8});
  layout.columns = std::min({terminal_columns, kMaxColumns, (layout.rows * 8 + 1) / 3});
  if (layout.rows <= 0 || layout.columns <= 0) return PictureLayout{};
  layout.left = (terminal_columns - layout.columns) / 2;
  layout.top = (terminal_rows - layout.rows) / 2;
  return layout;
}

Rgb AverageColour(const std::uint8_t* frame, const std::uint8_t* palette, int x0, int x1, int y0,
                  int y1) {
  long red = 0;
  long green = 0;
  long blue = 0;
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* row = frame + static_cast<std::ptrdiff_t>(y) * kFrameWidth;
    for (int x = x0; x < x1; ++x) {
      const Rgb c = PaletteColour(palette, row[x]);
      red += c.red;
      green += c.green;
      blue += c.blue;
    }
  }
  const long count = static_cast<long>(x1 - x0) * (y1 - y0);
  auto mean = [count](long sum) {
    return static_cast<std::uint8_t>((2 * sum + count) / (2 * count));
  };
  return Rgb{mean(red), mean(green), mean(blue)};
}

std::uint8_t NearestPaletteColour(Rgb colour) {
  const int r = NearestCubeStep(colour.red);
  const int g = NearestCubeStep(colour.green);
  const int b = NearestCubeStep(colour.blue);
  const int cube_index = 16 + 36 * r + 6 * g + b;
  const int cube_distance = SquaredDistance(colour, kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]);

  // The greys are 8, 18, ..., 238 (colours 232 to 255); the nearest to a colour is the one
  // nearest to the mean of its channels.
  const int mean = (colour.red + colour.green + colour.blue + 1) / 3;
  const int step = std::clamp((mean - 8 + 5) / 10, 0, 23);
  const int grey = 8 + 10 * step;
  const int grey_distance = SquaredDistance(colour, grey, grey, grey);
  return static_cast<std::uint8_t>(grey_distance < cube_distance ? 232 + step : cube_index);
}

std::string DrawPicture(const std::uint8_t* frame, const std::uint8_t* palette,
                        const PictureLayout& layout, TerminalColours colours) {
  std::string out;
  out.reserve(static_cast<std::size_t>(layout.columns) * layout.rows * 24 + 64);
  out += "\x1b[0;";
  AppendColour(out, 48, Rgb{}, colours);
  out += "m\x1b[2J";
  const int pixel_rows = 2 * layout.rows;
  for (int row = 0; row < layout.rows; ++row) {
    out += "\x1b[";
    AppendNumber(out, layout.top + row + 1);
    out += ';';
    AppendNumber(out, layout.left + 1);
    out += 'H';
    const int upper_y0 = SpanStart(2 * row, pixel_rows, kFrameHeight);
    const int lower_y0 = SpanStart(2 * row + 1, pixel_rows, kFrameHeight);
    const int lower_y1 = SpanStart(2 * row + 2, pixel_rows, kFrameHeight);
    for (int column = 0; column < layout.columns; ++column) {
      const int x0 = SpanStart(column, layout.columns, kFrameWidth);
      const int x1 = SpanStart(column + 1, layout.columns, kFrameWidth);
      const Rgb upper = AverageColour(frame, palette, x0, x1, upper_y0, lower_y0);
      const Rgb lower = AverageColour(frame, palette, x0, x1, lower_y0, lower_y1);
      AppendCellColours(out, upper, lower, colours);
      out += kUpperHalfBlock;
    }
  }
  out += "\x1b[0m";
  return out;
}

ScreenLayout LayoutScreen(int terminal_columns, int terminal_rows) {
  ScreenLayout layout;
  layout.terminal_columns = terminal_columns;
  layout.step_row = terminal_rows >= 2;
  layout.picture =
      LayoutPicture(terminal_columns, layout.step_row ? terminal_rows - 1 : terminal_rows);
  if (layout.picture.columns == 0) layout.step_row = false;
  return layout;
}

std::string DrawStepRow(std::string_view words, const ScreenLayout& layout,
                        TerminalColours colours) {
  if (!layout.step_row) return {};
  const PictureLayout& picture = layout.picture;
  // The last column stays blank: a character there could scroll a terminal that wraps at once.
  const std::size_t room = static_cast<std::size_t>(std::max(layout.terminal_columns - 1, 0));
  const std::string_view shown = words.substr(0, room);
  const std::string row = std::to_string(picture.top + picture.rows + 1);
  std::string out = "\x1b[" + row + ";1H";
  AppendCellColours(out, Rgb{192, 192, 192}, Rgb{}, colours);
  out += "\x1b[2K\x1b[" + row + ';';
  AppendNumber(out, (layout.terminal_columns - static_cast<int>(shown.size())) / 2 + 1);
  out += 'H';
  out += shown;
  out += "\x1b[0m";
  return out;
}

std::string SetTitle(std::string_view title) {
  std::string out = "\x1b]0;";
  for (const char ch : title) {
    const auto byte = static_cast<unsigned char>(ch);
    out += byte < 0x20 || byte == 0x7f ? '?' : ch;
  }
  out += '\a';
  return out;
}

void SuspendTerminalPicture() {
  if (!terminal.on_alternate_screen.load()) return;
  LeaveAlternateScreen();
  terminal.suspended.store(true);
}

void ResumeTerminalPicture() {
  if (!terminal.suspended.exchange(false)) return;
  terminal.on_alternate_screen.store(true);
  WriteWhole(STDOUT_FILENO, kEnterAlternateScreen, sizeof kEnterAlternateScreen - 1);
  terminal.redraw.store(true);  // the picture is drawn again at the pause's next look
}

TerminalPicture::~TerminalPicture() {
  StopWatchingResizes();
  LeaveAlternateScreen();
}

void TerminalPicture::ShowMode(bool graphics) {
  graphics_ = graphics;
  if (graphics) return;  // the alternate screen waits for the first picture
  StopWatchingResizes();
  terminal.suspended.store(false);
  LeaveAlternateScreen();
  RemoveExitCleanup(&LeaveAlternateScreen);
  frame_ = nullptr;
  palette_ = nullptr;
}

void TerminalPicture::ShowFrame(const std::uint8_t* frame, const std::uint8_t* palette) {
  if (!graphics_) return;
  frame_ = frame;
  palette_ = palette;
  WatchResizes();
  EnterAlternateScreen();
  Draw();
}

DisplayEvent TerminalPicture::PollEvent() {
  if (terminal.redraw.exchange(false) && frame_ != nullptr) Draw();
  return DisplayEvent::None;  // keys come from the terminal itself, which the pause watches
}

bool TerminalPicture::PictureOnView() const {
  return frame_ != nullptr;
}

void TerminalPicture::ShowNextStep(NextStep step) {
  step_ = step;
  if (frame_ == nullptr) return;  // said with the picture, once there is one
  const std::string bytes = StepBytes(CurrentLayout());
  WriteToTerminal(bytes.data(), bytes.size());
}

std::string TerminalPicture::StepBytes(const ScreenLayout& layout) const {
  return DrawStepRow(NextStepWords(step_), layout, colours_) +
         SetTitle(WindowTitle(picture_name_, step_));
}

void TerminalPicture::Draw() const {
  const ScreenLayout layout = CurrentLayout();
  const std::string bytes =
      DrawPicture(frame_, palette_, layout.picture, colours_) + StepBytes(layout);
  WriteToTerminal(bytes.data(), bytes.size());
}

}  // namespace maskgen
