// The window: its size and key rules as pure functions, and the real thing under Xvfb, found
// by its title, read back with xwd and driven with xdotool.
#include "maskgen/screen/sdl_window.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#ifdef MASKGEN_WINDOW
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "maskgen/frame/frame.h"
#include "maskgen/picture/palette.h"
#include "maskgen/process/failure_stop.h"
#include "maskgen/screen/console.h"
#include "support/display_test_support.h"
#include "support/run_program.h"
#include "support/run_pty.h"
#include "support/temp_dir.h"
#include "support/x_display.h"

namespace maskgen {
namespace {

using display_test::Colour8;
using x_display::AskWindowToClose;
using x_display::BlockProbes;
using x_display::FindTool;
using x_display::FindWindow;
using x_display::PythonXlibThere;
using x_display::ReadWindow;
using x_display::RunTool;
using x_display::SdlOnMachine;
using x_display::VirtualDisplay;
using x_display::WaitUntil;
using x_display::WindowImage;
using x_display::WindowShows;

// The system's display libraries (X11, D-Bus, Mesa) keep some allocations until the process
// ends; they are not the window's to free, so leak checking pauses while SDL is in use.
#ifdef __SANITIZE_ADDRESS__
using PauseLeakChecks = __lsan::ScopedDisabler;
#else
struct PauseLeakChecks {};
#endif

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
    EXPECT_EQ(StartSdlWindow("pic.gif").display, nullptr);
  }
}

TEST_F(WindowUnderXvfb, OpensAtTheFirstFrameShowsItAndClosesWithGraphicsMode) {
  auto window = StartSdlWindow("pic.gif").display;
  ASSERT_NE(window, nullptr);
  const std::string title = "maskgen - pic.gif - press a key to mark the background";
  window->ShowMode(true);
  EXPECT_FALSE(FindWindow(title, display())) << "no window before there is a frame to show";
  EXPECT_FALSE(window->PictureOnView());

  window->ShowFrame(frame_.data(), palette_.data());
  EXPECT_TRUE(window->PictureOnView());
  std::optional<std::string> id;
  ASSERT_TRUE(WaitUntil([&] { return (id = FindWindow(title, display())).has_value(); }));
  std::string why;
  std::optional<WindowImage> image;
  const bool shown = WaitUntil([&] {
    window->PollEvent();  // as a pause does: lets the window redraw when exposed
    image = ReadWindow(*id, display());
    return image && WindowShows(*image, BlockProbes(false, true), &why);
  });
  ASSERT_TRUE(shown) << why;
  EXPECT_EQ(image->width, 1280) << "640 x 480 twice over fits the 1400 x 1000 screen";
  EXPECT_EQ(image->height, 960);

  // The scan repaints the frame; the window shows it when told, and says what the key does now.
  for (auto& pixel : frame_) pixel = pixel == 0 ? 1 : static_cast<std::uint8_t>(255 - pixel);
  window->ShowNextStep(NextStep::WriteMask);
  window->ShowFrame(frame_.data(), palette_.data());
  const std::string title_after_scan = "maskgen - pic.gif - press a key to write the mask";
  EXPECT_TRUE(WaitUntil([&] { return FindWindow(title_after_scan, display()) == id; }));
  ASSERT_TRUE(WaitUntil([&] {
    window->PollEvent();
    image = ReadWindow(*id, display());
    return image && WindowShows(*image, BlockProbes(true, true), &why);
  })) << why;

  window->ShowMode(false);
  EXPECT_FALSE(window->PictureOnView());
  EXPECT_TRUE(WaitUntil([&] { return !FindWindow(title_after_scan, display()); }));
}

TEST_F(WindowUnderXvfb, KeysEndPausesAndClosingIsABreak) {
  if (!PythonXlibThere()) GTEST_SKIP() << "python3-xlib is not installed";
  auto window = StartSdlWindow("keys.gif").display;
  ASSERT_NE(window, nullptr);
  window->ShowMode(true);
  window->ShowFrame(frame_.data(), palette_.data());
  std::optional<std::string> id;
  ASSERT_TRUE(WaitUntil([&] {
    return (id = FindWindow("maskgen - keys.gif - press a key to mark the background", display()))
        .has_value();
  }));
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

#ifdef MASKGEN_WINDOW
// A quit event from SDL that no close of the window brought (the user's close is a window event
// alone) is SDL's word that the display ended: the run ends at once through the failure stop,
// at a site of its own, after its line on standard error. The stop ends the process, so the
// window runs in a child of the test, with its standard output and error in files.
TEST_F(WindowUnderXvfb, AQuitEventFromSdlEndsTheRunAsForADisplayGone) {
  test_support::TempDir dir;
  const std::string out_path = dir / "stdout";
  const std::string err_path = dir / "stderr";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(30);  // a window that does not stop must not hang the test
    SetFailureStopHook(nullptr);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
      _exit(1);
    }
    ResetConsole();
    auto window = StartSdlWindow("quit.gif").display;
    if (window == nullptr) _exit(2);
    window->ShowMode(true);
    window->ShowFrame(frame_.data(), palette_.data());
    if (!window->PictureOnView()) _exit(3);
    // The same copy of SDL that the window loaded.
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    auto push = library != nullptr
                    ? reinterpret_cast<decltype(&SDL_PushEvent)>(dlsym(library, "SDL_PushEvent"))
                    : nullptr;
    if (push == nullptr) _exit(4);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    if (push(&quit) != 1) _exit(5);
    for (int i = 0; i < 100; ++i) window->PollEvent();
    _exit(6);  // the quit was let through
  }
  EXPECT_EQ(test_support::WaitForExit(child, 40), 162);
  EXPECT_EQ(test_support::ReadFile(err_path),
            "maskgen: the display went away; no mask file was written\n");
  EXPECT_EQ(test_support::ReadFile(out_path), "Runtime error 162 at 0009:0030.\r\n");
}
#endif

}  // namespace
}  // namespace maskgen
