// The window: its size and key rules as pure functions, and the real thing under Xvfb, found
// by its title, read back with xwd and driven with xdotool.
#include "maskgen/screen/sdl_window.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#ifdef MASKGEN_WINDOW
#include <SDL_keycode.h>
#endif
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "maskgen/screen/frame.h"
#include "support/display_test_support.h"
#include "support/run_program.h"

namespace maskgen {
namespace {

using display_test::Colour8;

// The system's display libraries (X11, D-Bus, Mesa) keep some allocations until the process
// ends; they are not the window's to free, so leak checking pauses while SDL is in use.
#ifdef __SANITIZE_ADDRESS__
using PauseLeakChecks = __lsan::ScopedDisabler;
#else
struct PauseLeakChecks {};
#endif

// Generous: only there so that a fault cannot hang the suite.
constexpr auto kPatience = std::chrono::seconds(30);

TEST(Window, SizeIsTheLargestWholeMultipleThatFits) {
  const struct {
    int width, height;
    WindowSize want;
  } kCases[] = {
      {1920, 1080, {1280, 960}}, {1280, 1024, {1280, 960}},  {1279, 1024, {640, 480}},
      {1400, 1000, {1280, 960}}, {3840, 2160, {2560, 1920}}, {800, 600, {640, 480}},
      {320, 200, {640, 480}},  // a screen too small for any whole multiple still gets one
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(WindowSizeFor(c.width, c.height), c.want);
  }
}

#ifdef MASKGEN_WINDOW
TEST(Window, EveryKeyButModifiersAndLocksEndsAPause) {
  const struct {
    const char* name;
    SDL_Keycode key;
    bool ends;
  } kCases[] = {
      {"a", SDLK_a, true},
      {"c (Ctrl-C arrives as c)", SDLK_c, true},
      {"space", SDLK_SPACE, true},
      {"Return", SDLK_RETURN, true},
      {"Escape", SDLK_ESCAPE, true},
      {"F1", SDLK_F1, true},
      {"keypad 5", SDLK_KP_5, true},
      {"left Shift", SDLK_LSHIFT, false},
      {"right Shift", SDLK_RSHIFT, false},
      {"left Ctrl", SDLK_LCTRL, false},
      {"right Ctrl", SDLK_RCTRL, false},
      {"left Alt", SDLK_LALT, false},
      {"AltGr", SDLK_RALT, false},
      {"AltGr as mode switch", SDLK_MODE, false},
      {"logo key", SDLK_LGUI, false},
      {"Caps Lock", SDLK_CAPSLOCK, false},
      {"Num Lock", SDLK_NUMLOCKCLEAR, false},
      {"Scroll Lock", SDLK_SCROLLLOCK, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeyEndsPause(c.key), c.ends);
  }
}
#endif

// --- The window under Xvfb --------------------------------------------------------------

std::string FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

bool SdlOnMachine() {
  void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (library == nullptr) library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  return library != nullptr;
}

// A virtual X display of 1400 x 1000 for one test; its number comes from -displayfd.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    const std::string xvfb = FindTool("Xvfb");
    int pipe_fds[2];
    if (xvfb.empty() || pipe(pipe_fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      dup2(pipe_fds[1], 3);
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      execl(xvfb.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", "1400x1000x24", "-nolisten",
            "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipe_fds[1]);
    std::string number;
    char ch;
    while (read(pipe_fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(pipe_fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; }  // empty when it did not start

 private:
  pid_t pid_ = -1;
  std::string name_;
};

test_support::ProgramRun RunTool(const std::vector<std::string>& argv, const std::string& display) {
  test_support::RunOptions options;
  options.extra_env = {"DISPLAY=" + display};
  options.time_limit_seconds = 30;
  return test_support::RunProgram(argv, options);
}

// The id of the window with exactly this title, if one is there now.
std::optional<std::string> FindWindow(const std::string& title, const std::string& display) {
  const auto run = RunTool({FindTool("xdotool"), "search", "--name", "^" + title + "$"}, display);
  if (run.exit_status != 0 || run.out.empty()) return std::nullopt;
  return run.out.substr(0, run.out.find('\n'));
}

// A window's pixels as xwd dumps them: a big-endian header, a colour table, then the pixels in
// the image's own byte order, 32 bits each on a 24-bit display.
struct WindowImage {
  int width = 0;
  int height = 0;
  std::string bytes;
  std::uint32_t Field(int i) const {
    std::uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v = (v << 8) | static_cast<unsigned char>(bytes[4 * i + b]);
    return v;
  }
  Colour8 At(int x, int y) const {
    const std::size_t start = Field(0) + Field(19) * 12 + static_cast<std::size_t>(y) * Field(12) +
                              static_cast<std::size_t>(x) * 4;
    std::uint32_t p = 0;
    for (int b = 0; b < 4; ++b) {
      const auto byte = static_cast<unsigned char>(bytes[start + b]);
      p |= Field(7) == 0 ? std::uint32_t{byte} << (8 * b) : std::uint32_t{byte} << (8 * (3 - b));
    }
    auto channel = [p](std::uint32_t mask) {
      int shift = 0;
      while (((mask >> shift) & 1) == 0) ++shift;
      return static_cast<int>((p & mask) >> shift);
    };
    return Colour8{channel(Field(14)), channel(Field(15)), channel(Field(16))};
  }
};

std::optional<WindowImage> ReadWindow(const std::string& id, const std::string& display) {
  const auto run = RunTool({FindTool("xwd"), "-silent", "-id", id}, display);
  if (run.exit_status != 0 || run.out.size() < 100) return std::nullopt;
  WindowImage image;
  image.bytes = run.out;
  if (image.Field(11) != 32) return std::nullopt;  // a 24-bit display keeps 32 bits a pixel
  image.width = static_cast<int>(image.Field(4));
  image.height = static_cast<int>(image.Field(5));
  const std::size_t needed = image.Field(0) + image.Field(19) * 12 +
                             static_cast<std::size_t>(image.height) * image.Field(12);
  if (image.bytes.size() < needed) return std::nullopt;
  return image;
}

// The point of the window at the middle of each block, and the colour it must show there.
// Stripes are checked at a pixel of each stripe colour instead of their mean.
struct Probe {
  int frame_x, frame_y;
  Colour8 colour;
};

std::vector<Probe> BlockProbes(bool after_scan) {
  std::vector<Probe> probes;
  for (int by = 0; by < 4; ++by) {
    for (int bx = 0; bx < 4; ++bx) {
      const int x = bx * display_test::kBlockWidth + 72;  // inside a stripe of index 1 at 70-74
      const int y = by * display_test::kBlockHeight + 60;
      const std::uint8_t index = display_test::PixelIndex(x, y);
      const std::uint8_t shown = after_scan ? (index == 0 ? 1 : 255 - index) : index;
      probes.push_back({x, y, display_test::ShownColour(shown)});
    }
  }
  const std::uint8_t blue_stripe = display_test::PixelIndex(160 + 77, 180);  // index 3
  probes.push_back(
      {160 + 77, 180, display_test::ShownColour(after_scan ? 255 - blue_stripe : blue_stripe)});
  return probes;
}

// Frame pixel (x, y) in a window of 640k x 480k is the k x k square at (k x, k y); its middle.
bool WindowShows(const WindowImage& image, const std::vector<Probe>& probes, std::string* why) {
  const int k = image.width / kFrameWidth;
  for (const Probe& p : probes) {
    const Colour8 got = image.At(p.frame_x * k + k / 2, p.frame_y * k + k / 2);
    if (!(got == p.colour)) {
      *why = "at frame " + std::to_string(p.frame_x) + "," + std::to_string(p.frame_y) + ": " +
             std::to_string(got.red) + "," + std::to_string(got.green) + "," +
             std::to_string(got.blue) + " instead of " + std::to_string(p.colour.red) + "," +
             std::to_string(p.colour.green) + "," + std::to_string(p.colour.blue);
      return false;
    }
  }
  return true;
}

template <typename Condition>
bool WaitUntil(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// What a window manager sends when the user clicks the close button.
bool AskWindowToClose(const std::string& id, const std::string& display) {
  const std::string script =
      "import sys\n"
      "from Xlib import X, display, protocol\n"
      "d = display.Display()\n"
      "w = d.create_resource_object('window', int(sys.argv[1]))\n"
      "protocols = d.intern_atom('WM_PROTOCOLS')\n"
      "delete = d.intern_atom('WM_DELETE_WINDOW')\n"
      "event = protocol.event.ClientMessage(window=w, client_type=protocols,\n"
      "                                     data=(32, [delete, X.CurrentTime, 0, 0, 0]))\n"
      "w.send_event(event, event_mask=X.NoEventMask)\n"
      "d.sync()\n";
  return RunTool({"/usr/bin/python3", "-c", script, id}, display).exit_status == 0;
}

bool PythonXlibThere() {
  return test_support::RunProgram({"/usr/bin/python3", "-c", "import Xlib.display"}).exit_status ==
         0;
}

// Skips unless everything a window test needs is here; starts the virtual display.
class WindowUnderXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WindowBuiltIn()) GTEST_SKIP() << "this build has no window (MASKGEN_WINDOW is OFF)";
    if (!SdlOnMachine()) GTEST_SKIP() << "libSDL2-2.0.so.0 is not installed";
    for (const char* tool : {"Xvfb", "xdotool", "xwd"}) {
      if (FindTool(tool).empty()) {
        GTEST_SKIP() << tool << " is not installed (packages xvfb, xdotool, x11-apps)";
      }
    }
    display_ = std::make_unique<VirtualDisplay>();
    if (display_->name().empty()) GTEST_SKIP() << "Xvfb did not start";
    setenv("DISPLAY", display_->name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    for (int y = 0; y < kFrameHeight; ++y) {
      for (int x = 0; x < kFrameWidth; ++x)
        frame_[y * kFrameWidth + x] = display_test::PixelIndex(x, y);
    }
    const auto colours = display_test::FileColours();
    for (int i = 1; i < 256; ++i) {
      palette_[3 * i] = static_cast<std::uint8_t>(colours[i].red >> 2);
      palette_[3 * i + 1] = static_cast<std::uint8_t>(colours[i].green >> 2);
      palette_[3 * i + 2] = static_cast<std::uint8_t>(colours[i].blue >> 2);
    }
  }

  const std::string& display() const { return display_->name(); }

  PauseLeakChecks pause_leak_checks_;
  std::unique_ptr<VirtualDisplay> display_;
  std::vector<std::uint8_t> frame_ = std::vector<std::uint8_t>(kFrameSize);
  std::array<std::uint8_t, kPaletteBytes> palette_{};
};

TEST(Window, DriversThatShowNothingGiveNoWindow) {
  if (!WindowBuiltIn()) GTEST_SKIP() << "this build has no window (MASKGEN_WINDOW is OFF)";
  if (!SdlOnMachine()) GTEST_SKIP() << "libSDL2-2.0.so.0 is not installed";
  [[maybe_unused]] PauseLeakChecks pause_leak_checks;
  for (const char* driver : {"offscreen", "dummy"}) {
    SCOPED_TRACE(driver);
    setenv("SDL_VIDEODRIVER", driver, 1);
    EXPECT_EQ(StartSdlWindow("pic.gif"), nullptr);
  }
}

TEST_F(WindowUnderXvfb, OpensAtTheFirstFrameShowsItAndClosesWithGraphicsMode) {
  auto window = StartSdlWindow("pic.gif");
  ASSERT_NE(window, nullptr);
  const std::string title = "maskgen - pic.gif";
  window->ShowMode(true);
  EXPECT_FALSE(FindWindow(title, display())) << "no window before there is a frame to show";
  EXPECT_FALSE(window->HasEvents());

  window->ShowFrame(frame_.data(), palette_.data());
  EXPECT_TRUE(window->HasEvents());
  std::optional<std::string> id;
  ASSERT_TRUE(WaitUntil([&] { return (id = FindWindow(title, display())).has_value(); }));
  std::string why;
  std::optional<WindowImage> image;
  const bool shown = WaitUntil([&] {
    window->PollEvent();  // as a pause does: lets the window redraw when exposed
    image = ReadWindow(*id, display());
    return image && WindowShows(*image, BlockProbes(false), &why);
  });
  ASSERT_TRUE(shown) << why;
  EXPECT_EQ(image->width, 1280) << "640 x 480 twice over fits the 1400 x 1000 screen";
  EXPECT_EQ(image->height, 960);

  // The scan repaints the frame; the window shows it when told.
  for (auto& pixel : frame_) pixel = pixel == 0 ? 1 : static_cast<std::uint8_t>(255 - pixel);
  window->ShowFrame(frame_.data(), palette_.data());
  ASSERT_TRUE(WaitUntil([&] {
    window->PollEvent();
    image = ReadWindow(*id, display());
    return image && WindowShows(*image, BlockProbes(true), &why);
  })) << why;

  window->ShowMode(false);
  EXPECT_FALSE(window->HasEvents());
  EXPECT_TRUE(WaitUntil([&] { return !FindWindow(title, display()); }));
}

TEST_F(WindowUnderXvfb, KeysEndPausesAndClosingIsABreak) {
  if (!PythonXlibThere()) GTEST_SKIP() << "python3-xlib is not installed";
  auto window = StartSdlWindow("keys.gif");
  ASSERT_NE(window, nullptr);
  window->ShowMode(true);
  window->ShowFrame(frame_.data(), palette_.data());
  std::optional<std::string> id;
  ASSERT_TRUE(
      WaitUntil([&] { return (id = FindWindow("maskgen - keys.gif", display())).has_value(); }));
  const std::string xdotool = FindTool("xdotool");
  ASSERT_EQ(RunTool({xdotool, "windowfocus", "--sync", *id}, display()).exit_status, 0);

  // Shift, Ctrl and Caps Lock alone are no key presses; 'a' is; then the close button. Events
  // arrive in the order sent, so the window must report exactly one key and then the close.
  ASSERT_EQ(RunTool({xdotool, "key", "shift", "ctrl", "Caps_Lock", "Caps_Lock", "a"}, display())
                .exit_status,
            0);
  ASSERT_TRUE(AskWindowToClose(*id, display()));
  std::vector<DisplayEvent> events;
  WaitUntil([&] {
    for (DisplayEvent e = window->PollEvent(); e != DisplayEvent::None; e = window->PollEvent()) {
      events.push_back(e);
    }
    return !events.empty() && events.back() == DisplayEvent::Close;
  });
  EXPECT_EQ(events, (std::vector<DisplayEvent>{DisplayEvent::Key, DisplayEvent::Close}));
  window->ShowMode(false);
}

}  // namespace
}  // namespace maskgen
