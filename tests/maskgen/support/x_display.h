// Helpers for the tests of the window under a virtual X display: the tools found on PATH, an
// Xvfb server of its own for each test, windows found by title, their pixels read with xwd, and
// the close request a window manager sends. Every wait has a generous limit so a fault fails
// the test instead of hanging it; nothing is timed.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display_test_support.h"
#include "support/run_program.h"

namespace x_display {

// The full path of a program on PATH, or empty.
std::string FindTool(const std::string& name);

// True when SDL2's shared library can be loaded on this machine.
bool SdlOnMachine();

// True when python3 with python3-xlib is there (to ask a window to close).
bool PythonXlibThere();

// A virtual X display of the given size for one test; its number comes from -displayfd.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& screen = "1400x1000x24");
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; }  // such as ":3"; empty when it did not start
  // Ends the server at once with SIGKILL, as a crash would, and waits for it.
  void Kill();

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Runs an X tool against the display, standard input from /dev/null, with a limit.
test_support::ProgramRun RunTool(const std::vector<std::string>& argv, const std::string& display);

// The id of the window with exactly this title, if one is there now.
std::optional<std::string> FindWindow(const std::string& title, const std::string& display);

// A window's pixels as xwd dumps them: a big-endian header, a colour table, then the pixels
// in the image's own byte order, 32 bits each on a 24-bit display.
struct WindowImage {
  int width = 0;
  int height = 0;
  std::string bytes;
  std::uint32_t Field(int i) const;
  display_test::Colour8 At(int x, int y) const;
};
std::optional<WindowImage> ReadWindow(const std::string& id, const std::string& display);

// A point of the frame and the colour the window must show there.
struct Probe {
  int frame_x, frame_y;
  display_test::Colour8 colour;
};

// Points of the block picture at the middle of each block, before the scan or after it (the
// background painted 1, every other index c painted 255 - c). Stripes are checked at a pixel
// of each stripe colour instead of their mean. With `edges`, also the pixels at the frame's
// left, right and bottom edges, which show that the frame fills the window to its borders.
std::vector<Probe> BlockProbes(bool after_scan, bool edges = false);

// Whether the window shows the probes' colours, the frame scaled by the largest factor that
// fits the window and centred in it (a window of 640k x 480k: frame pixel (x, y) is the k x k
// square at (k x, k y)). Otherwise `why` tells the first point that differs.
bool WindowShows(const WindowImage& image, const std::vector<Probe>& probes, std::string* why);

// What a window manager sends when the user clicks the close button (WM_DELETE_WINDOW).
bool AskWindowToClose(const std::string& id, const std::string& display);

inline constexpr auto kPatience = std::chrono::seconds(30);

// Asks `condition` every 50 ms until it holds (true) or the patience runs out (false).
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::seconds patience = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string DescribeColour(const display_test::Colour8& c);

}  // namespace x_display
