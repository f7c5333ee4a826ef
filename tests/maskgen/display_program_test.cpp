// What the user of the built program sees: the window under a virtual X display, driven like a
// user would with keys and the close button and read back with xwd, and the terminal picture
// in a tmux pane of a fixed size, read back with capture-pane. Both run on a terminal, so the
// pauses wait for keys; both are compared with an unattended run of the same picture.
//
// A key can only end a pause that has begun: one that arrives before the pause has thrown away
// what was typed ahead is thrown away with it. So the tests find out when a pause begins (the
// terminal goes to non-canonical mode) and send a key again should one be lost that way. Every
// wait has a generous limit; nothing is timed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "maskgen/screen/display_colour.h"
#include "maskgen/screen/sdl_window.h"
#include "maskgen/screen/terminal_picture.h"
#include "maskgen/screen/terminal_type.h"
#include "support/display_test_support.h"
#include "support/program_run.h"
#include "support/run_program.h"
#include "support/run_pty.h"
#include "support/temp_dir.h"
#include "support/terminal_entry.h"
#include "support/x_display.h"

namespace {

using display_test::Colour8;
using display_test::TermColour;
using test_support::ReadFile;
using test_support::TempDir;
using x_display::FindTool;
using x_display::RunTool;
using x_display::WaitUntil;

#ifdef MASKGEN_PATH
constexpr const char* kMaskgen = MASKGEN_PATH;
#else
constexpr const char* kMaskgen = "";
#endif

constexpr const char kPicture[] = "blocks.gif";
constexpr const char kMaskFile[] = "blocks.MSK";
// The window's title at each of the two pauses.
constexpr const char kTitleBeforeScan[] =
    "maskgen - blocks.gif - press a key to mark the background";
constexpr const char kTitleAfterScan[] = "maskgen - blocks.gif - press a key to write the mask";

// What the terminal says while each pause waits with the picture in the window, and what takes
// it away again: the window's title pushed and set, a status line with the cursor back on its
// first character, then the screen erased from there and the title popped; on a dumb terminal the
// status line alone, erased with spaces.
const std::string kNoteBeforeScan = std::string("\x1b[22;0t\x1b]0;") + kTitleBeforeScan +
                                    "\a-- the picture is in its window: press a key to mark the "
                                    "background --\r";
const std::string kNoteAfterScan = std::string("\x1b[22;0t\x1b]0;") + kTitleAfterScan +
                                   "\a-- the picture is in its window: press a key to write the "
                                   "mask --\r";
constexpr const char kNoteErased[] = "\r\x1b[J\x1b[23;0t";
const std::string kDumbNoteBeforeScan =
    "-- the picture is in its window: press a key to mark the background --";

// A key that arrives too early is lost, as above; how long to wait before sending it again.
constexpr auto kKeyRetry = std::chrono::seconds(5);
constexpr int kKeyAttempts = 6;

// The picture run with standard input from /dev/null: what a run without any display gives.
struct Unattended {
  test_support::ProgramRun run;
  std::string mask_file;
};

Unattended RunUnattended(const std::string& picture_bytes, std::vector<std::string> env = {}) {
  TempDir dir;
  test_support::WriteFile(dir / kPicture, picture_bytes);
  test_support::RunOptions options;
  options.working_dir = dir.path();
  options.extra_env = std::move(env);
  Unattended result;
  result.run = test_support::RunProgram({kMaskgen, kPicture}, options);
  result.mask_file = ReadFile(dir / kMaskFile);
  return result;
}

// Sends `keys` until `pause_over` (which waits a while itself) says the pause has ended.
bool PressUntil(const std::function<void()>& press, const std::function<bool()>& pause_over) {
  for (int attempt = 0; attempt < kKeyAttempts; ++attempt) {
    press();
    if (pause_over()) return true;
  }
  return false;
}

// --- The window ---------------------------------------------------------------------------

class ProgramWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kMaskgen[0] == '\0') GTEST_SKIP() << "the maskgen program is not built";
    if (!maskgen::WindowBuiltIn()) {
      GTEST_SKIP() << "this build has no window (MASKGEN_WINDOW is OFF)";
    }
    if (!x_display::SdlOnMachine()) GTEST_SKIP() << "libSDL2-2.0.so.0 is not installed";
    for (const char* tool : {"Xvfb", "xdotool", "xwd"}) {
      if (FindTool(tool).empty()) {
        GTEST_SKIP() << tool << " is not installed (packages xvfb, xdotool, x11-apps)";
      }
    }
    ASSERT_TRUE(terminal_.ok());
    display_ = std::make_unique<x_display::VirtualDisplay>();
    if (display_->name().empty()) GTEST_SKIP() << "Xvfb did not start";
    setenv("DISPLAY", display_->name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    test_support::WriteFile(dir_ / kPicture, display_test::BlockPictureGif());
  }

  const std::string& display() const { return display_->name(); }

  // Starts maskgen on the terminal (the command `argv`) and waits for its first pause and its
  // window.
  std::unique_ptr<test_support::TerminalJob> StartWithWindow(
      std::string* id, const std::vector<std::string>& argv = {kMaskgen, kPicture},
      const std::string& term = "xterm") {
#ifdef __SANITIZE_ADDRESS__
    // SDL_Quit unloads the D-Bus library that SDL loaded, and what D-Bus allocated for itself
    // is then reachable from nowhere. So leak checking is off in the runs that open a window,
    // as it is around SDL in the window's own tests; the unattended runs keep it on.
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string saved = options != nullptr ? options : "";
    setenv("ASAN_OPTIONS", (saved + ":detect_leaks=0").c_str(), 1);
#endif
    auto job = std::make_unique<test_support::TerminalJob>(
        terminal_, argv, dir_.path(), 0, false, std::vector<std::string>{"TERM=" + term});
#ifdef __SANITIZE_ADDRESS__
    setenv("ASAN_OPTIONS", saved.c_str(), 1);  // the job has its own copy of the environment
#endif
    EXPECT_TRUE(terminal_.WaitForNewPause()) << "no pause with the picture on view";
    terminal_.MarkPause();
    std::optional<std::string> found;
    EXPECT_TRUE(WaitUntil([&] {
      return (found = x_display::FindWindow(kTitleBeforeScan, display()));
    })) << "no window titled \""
        << kTitleBeforeScan << "\"";
    if (found) *id = *found;
    return job;
  }

  // Waits until the window shows the probes; false (with the reason) when it never does.
  bool WaitForWindowShowing(const std::string& id, const std::vector<x_display::Probe>& probes,
                            std::string* why, x_display::WindowImage* seen = nullptr) {
    return WaitUntil([&] {
      const auto image = x_display::ReadWindow(id, display());
      if (!image) {
        *why = "the window cannot be read";
        return false;
      }
      if (seen != nullptr) *seen = *image;
      return x_display::WindowShows(*image, probes, why);
    });
  }

  void PressKey(const std::string& id) {
    RunTool({FindTool("xdotool"), "windowfocus", "--sync", id}, display());
    RunTool({FindTool("xdotool"), "key", "x"}, display());
  }

  // Presses a key in the window until the pause after the scan ends, which closes the window.
  bool EndPauseAfterScan(const std::string& id) {
    return PressUntil([&] { PressKey(id); },
                      [&] {
                        return WaitUntil(
                            [&] { return !x_display::FindWindow(kTitleAfterScan, display()); },
                            kKeyRetry);
                      });
  }

  TempDir dir_;
  test_support::PseudoTerminal terminal_;
  std::unique_ptr<x_display::VirtualDisplay> display_;
};

TEST_F(ProgramWindow, ShowsThePictureThenTheMarkedBackgroundAndClosesBeforeTheListing) {
  std::string id;
  auto job = StartWithWindow(&id);
  ASSERT_FALSE(id.empty());
  // The terminal says where the picture is for as long as the pause waits.
  ASSERT_TRUE(terminal_.WaitForOutput(kNoteBeforeScan));
  EXPECT_EQ(terminal_.output(), kNoteBeforeScan) << "the note is gone before the key";

  std::string why;
  x_display::WindowImage image;
  ASSERT_TRUE(WaitForWindowShowing(id, x_display::BlockProbes(false, true), &why, &image)) << why;
  EXPECT_EQ(image.width, 1280) << "640 x 480 twice over is the most that fits 1400 x 1000";
  EXPECT_EQ(image.height, 960);

  ASSERT_TRUE(PressUntil([&] { PressKey(id); }, [&] { return terminal_.WaitForNewPause(5); }))
      << "the key in the window did not end the first pause";
  terminal_.MarkPause();
  ASSERT_TRUE(WaitForWindowShowing(id, x_display::BlockProbes(true, true), &why)) << why;
  EXPECT_EQ(x_display::FindWindow(kTitleAfterScan, display()), id)
      << "the title does not say that the next key writes the mask";

  ASSERT_TRUE(EndPauseAfterScan(id)) << "the key in the window did not end the second pause";
  test_support::TerminalJobReport report;
  ASSERT_TRUE(job->Finish(report));
  EXPECT_EQ(report.exit_status, 0);
  EXPECT_TRUE(report.mode_restored);

  // The listing and the mask file are those of a run without a display; before the listing,
  // only the notes of the two pauses, each erased.
  const Unattended plain = RunUnattended(display_test::BlockPictureGif());
  ASSERT_EQ(plain.run.exit_status, 0);
  EXPECT_EQ(terminal_.output(),
            kNoteBeforeScan + kNoteErased + kNoteAfterScan + kNoteErased + plain.run.out);
  EXPECT_EQ(ReadFile(dir_ / kMaskFile), plain.mask_file);
  EXPECT_FALSE(plain.mask_file.empty());
}

TEST_F(ProgramWindow, ResizedItKeepsItsShapeUnblurredAndClosingItIsABreak) {
  if (!x_display::PythonXlibThere()) GTEST_SKIP() << "python3-xlib is not installed";
  std::string id;
  auto job = StartWithWindow(&id);
  ASSERT_FALSE(id.empty());
  std::string why;
  ASSERT_TRUE(WaitForWindowShowing(id, x_display::BlockProbes(false), &why)) << why;

  // 1000 x 500 is wider than 4:3: the frame is scaled to 667 x 500, with black bars beside it.
  ASSERT_EQ(RunTool({FindTool("xdotool"), "windowsize", id, "1000", "500"}, display()).exit_status,
            0);
  x_display::WindowImage image;
  ASSERT_TRUE(WaitUntil([&] {
    const auto read = x_display::ReadWindow(id, display());
    if (!read || read->width != 1000 || read->height != 500) return false;
    image = *read;
    return x_display::WindowShows(image, x_display::BlockProbes(false), &why);
  })) << why;
  for (const int x : {5, 160, 840, 994}) {
    SCOPED_TRACE("bar at x " + std::to_string(x));
    EXPECT_EQ(image.At(x, 300), Colour8{}) << "the frame would show colour here if stretched";
  }
  // Nearest-neighbour: every pixel is a colour of the picture, none a blend of two.
  std::vector<Colour8> colours;
  for (int i = 0; i < 5; ++i) colours.push_back(display_test::ShownColour(i));
  int blended = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Colour8 c = image.At(x, y);
      if (std::find(colours.begin(), colours.end(), c) == colours.end()) ++blended;
    }
  }
  EXPECT_EQ(blended, 0) << "pixels of colours the picture does not hold";

  ASSERT_TRUE(x_display::AskWindowToClose(id, display()));
  test_support::TerminalJobReport report;
  ASSERT_TRUE(job->Finish(report));
  EXPECT_EQ(report.exit_status, 255) << "closing the window is the user's break";
  EXPECT_TRUE(report.mode_restored);
  EXPECT_FALSE(test_support::FileExists(dir_ / kMaskFile));
  EXPECT_EQ(terminal_.output(),
            kNoteBeforeScan + kNoteErased +
                "maskgen: the run was ended by closing the window; no mask file was written\n")
      << "no listing, and the one line on standard error, on a row of its own";
}

// With the listing sent to a file, the pauses with the picture on view still wait, and those of
// the listing, which the user cannot see, do not: two keys end the run. With standard error in
// a file too, the notes go to the controlling terminal.
TEST_F(ProgramWindow, WithTheListingInAFileOnlyThePicturePausesWait) {
  const std::string dots = test_support::EncodeGif(test_support::DottedPicture(45));
  test_support::WriteFile(dir_ / kPicture, dots);
  std::string id;
  auto job = StartWithWindow(
      &id, {"/bin/sh", "-c", "exec \"$0\" blocks.gif > list.txt 2> err.txt", kMaskgen});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(PressUntil([&] { PressKey(id); }, [&] { return terminal_.WaitForNewPause(5); }))
      << "the key in the window did not end the first pause";
  ASSERT_TRUE(WaitUntil([&] { return x_display::FindWindow(kTitleAfterScan, display()); }));
  ASSERT_TRUE(EndPauseAfterScan(id)) << "the key in the window did not end the second pause";
  test_support::TerminalJobReport report;
  ASSERT_TRUE(job->Finish(report)) << "the run waits after the window closed";
  EXPECT_EQ(report.exit_status, 0);
  EXPECT_TRUE(report.mode_restored);

  const Unattended plain = RunUnattended(dots);
  ASSERT_EQ(plain.run.exit_status, 0);
  EXPECT_EQ(ReadFile(dir_ / "list.txt"), plain.run.out);
  EXPECT_EQ(test_support::LineCount(plain.run.out), 1u + 45u);
  EXPECT_EQ(ReadFile(dir_ / kMaskFile), plain.mask_file);
  EXPECT_EQ(terminal_.output(), kNoteBeforeScan + kNoteErased + kNoteAfterScan + kNoteErased);
  EXPECT_EQ(ReadFile(dir_ / "err.txt"), "");
}

// The terminal is watched while the window is open: a key typed there ends a pause too, and
// Ctrl-C there is the program's own break, not something SDL takes for itself.
TEST_F(ProgramWindow, TheTerminalStillEndsPausesAndCtrlCIsABreak) {
  std::string id;
  // A dumb terminal gets the note without the title, erased with spaces.
  auto job = StartWithWindow(&id, {kMaskgen, kPicture}, "dumb");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(PressUntil([&] { terminal_.Type("x"); },
                         [&] { return terminal_.WaitForNewPause(kKeyRetry.count()); }))
      << "a key on the terminal did not end the first pause";
  std::string why;
  ASSERT_TRUE(WaitForWindowShowing(id, x_display::BlockProbes(true), &why)) << why;
  const std::string dumb_after_scan =
      "-- the picture is in its window: press a key to write the mask --";
  ASSERT_TRUE(terminal_.WaitForOutput(dumb_after_scan)) << "no note at the second pause";
  terminal_.Type("\x03");
  test_support::TerminalJobReport report;
  ASSERT_TRUE(job->Finish(report));
  EXPECT_EQ(report.exit_status, 255);
  EXPECT_TRUE(report.mode_restored);
  EXPECT_FALSE(test_support::FileExists(dir_ / kMaskFile));
  const std::string erased = "\r" + std::string(kDumbNoteBeforeScan.size(), ' ') + "\r";
  // Ctrl-C in the second pause: its note is erased on the way out.
  EXPECT_EQ(terminal_.output(), kDumbNoteBeforeScan + erased + dumb_after_scan + "\r" +
                                    std::string(dumb_after_scan.size(), ' ') + "\r");
}

// Ctrl-Z while the window waits: the note goes with the stop and comes back, title and all,
// when the job is continued in the foreground, and the pause goes on.
TEST_F(ProgramWindow, TheNoteGoesForAStopAndComesBack) {
  std::string id;
  auto job = StartWithWindow(&id);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(terminal_.WaitForOutput(kNoteBeforeScan));
  terminal_.MarkPause();
  terminal_.Type("\x1a");  // the harness, as the shell, continues the job at once
  ASSERT_TRUE(terminal_.WaitForNewPause()) << "the continued job does not wait in its pause";
  ASSERT_TRUE(terminal_.WaitForOutput(kNoteBeforeScan + kNoteErased + kNoteBeforeScan))
      << "the note was not erased for the stop and shown again: " << terminal_.output();
  terminal_.MarkPause();
  ASSERT_TRUE(PressUntil([&] { terminal_.Type("x"); },
                         [&] { return terminal_.WaitForNewPause(kKeyRetry.count()); }));
  ASSERT_TRUE(terminal_.WaitForOutput(kNoteAfterScan));
  ASSERT_TRUE(EndPauseAfterScan(id));
  test_support::TerminalJobReport report;
  ASSERT_TRUE(job->Finish(report));
  EXPECT_EQ(report.exit_status, 0);
  EXPECT_EQ(report.stops, 1);
  EXPECT_TRUE(report.mode_restored);
  const Unattended plain = RunUnattended(display_test::BlockPictureGif());
  EXPECT_EQ(terminal_.output(), kNoteBeforeScan + kNoteErased + kNoteBeforeScan + kNoteErased +
                                    kNoteAfterScan + kNoteErased + plain.run.out);
}

// Unattended, under the same display: SDL is never even loaded, and the output is byte for
// byte that of a run where no display is named at all.
TEST_F(ProgramWindow, UnattendedRunLoadsNoWindowAndIsUnchanged) {
  const Unattended with_display =
      RunUnattended(display_test::BlockPictureGif(), {"LD_DEBUG=files"});
  ASSERT_EQ(with_display.run.exit_status, 0) << with_display.run.err;
  EXPECT_EQ(with_display.run.err.find("libSDL2"), std::string::npos)
      << "SDL was loaded for a run that cannot pause";
  EXPECT_NE(with_display.run.err.find("file="), std::string::npos)
      << "the dynamic loader's trace, which this check relies on, is missing";

  const Unattended without = RunUnattended(display_test::BlockPictureGif(), {"DISPLAY"});
  EXPECT_EQ(with_display.run.out, without.run.out);
  EXPECT_EQ(with_display.mask_file, without.mask_file);
  EXPECT_FALSE(without.mask_file.empty());
}

// --- The terminal picture -------------------------------------------------------------------

// A tmux server of its own, with one pane of a fixed size running a shell command.
class TmuxPane {
 public:
  TmuxPane(const TempDir& dir, int columns, int rows, const std::string& command)
      : tmux_(FindTool("tmux")), socket_(dir / "tmux.socket") {
    ok_ = Tmux({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows),
                "/bin/sh", "-c", command})
              .exit_status == 0;
    if (ok_) tty_ = Format("#{pane_tty}");
  }
  ~TmuxPane() { Tmux({"kill-server"}); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool ok() const { return ok_ && !tty_.empty(); }
  const std::string& tty() const { return tty_; }

  std::string Format(const std::string& format) {
    std::string out = Tmux({"display-message", "-p", format}).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // The screen on view (the alternate one while it is on), with colours when `escapes`.
  std::string Capture(bool escapes) {
    std::vector<std::string> args = {"capture-pane", "-p"};
    if (escapes) args.push_back("-e");
    return Tmux(args).out;
  }
  // The whole of the normal screen, with the lines scrolled off its top.
  std::string CaptureHistory() { return Tmux({"capture-pane", "-p", "-S", "-"}).out; }
  // The same with each row that wrapped joined to the next, as it was written.
  std::string CaptureJoined() { return Tmux({"capture-pane", "-p", "-J", "-S", "-"}).out; }
  void Keys(const std::string& keys) { Tmux({"send-keys", "-l", keys}); }
  bool Resize(int columns, int rows) {
    return Tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)})
               .exit_status == 0;
  }

 private:
  test_support::ProgramRun Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {tmux_, "-S", socket_, "-f", "/dev/null"});
    test_support::RunOptions options;
    options.time_limit_seconds = 30;
    return test_support::RunProgram(args, options);
  }

  std::string tmux_;
  std::string socket_;
  std::string tty_;
  bool ok_ = false;
};

// The mode of the pane's terminal, seen from outside, to tell when a pause has begun: as the
// pseudo-terminal of the pause tests does, a mark in VTIME (which no pause sets) tells the
// pause already seen from a new one.
class PaneMode {
 public:
  explicit PaneMode(const std::string& tty) : fd_(open(tty.c_str(), O_RDONLY | O_NOCTTY)) {}
  ~PaneMode() {
    if (fd_ >= 0) close(fd_);
  }
  PaneMode(const PaneMode&) = delete;
  PaneMode& operator=(const PaneMode&) = delete;

  bool ok() const { return fd_ >= 0; }
  bool WaitForNewPause(std::chrono::seconds patience = x_display::kPatience) {
    return WaitUntil(
        [&] {
          termios mode{};
          return tcgetattr(fd_, &mode) == 0 && (mode.c_lflag & ICANON) == 0 &&
                 mode.c_cc[VTIME] != kMark;
        },
        patience);
  }
  void MarkPause() {
    termios mode{};
    if (tcgetattr(fd_, &mode) != 0) return;
    mode.c_cc[VTIME] = kMark;
    tcsetattr(fd_, TCSANOW, &mode);
  }

 private:
  static constexpr cc_t kMark = 9;
  int fd_ = -1;
};

// The 8-bit colour the terminal picture gives the frame pixels [x0, x1) x [y0, y1) of the
// block picture, before or after the scan: their mean, halves rounded up.
Colour8 ExpectedMean(int x0, int x1, int y0, int y1, bool after_scan) {
  long sum[3] = {0, 0, 0};
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      int index = display_test::PixelIndex(x, y);
      if (after_scan) index = index == 0 ? 1 : 255 - index;
      const Colour8 c = display_test::ShownColour(static_cast<std::uint8_t>(index));
      sum[0] += c.red;
      sum[1] += c.green;
      sum[2] += c.blue;
    }
  }
  const long n = static_cast<long>(x1 - x0) * (y1 - y0);
  auto mean = [n](long s) { return static_cast<int>((2 * s + n) / (2 * n)); };
  return Colour8{mean(sum[0]), mean(sum[1]), mean(sum[2])};
}

TermColour AsTerminalColour(const Colour8& c, bool true_colour) {
  if (true_colour) return TermColour{TermColour::Kind::Direct, 0, c};
  const maskgen::Rgb rgb{static_cast<std::uint8_t>(c.red), static_cast<std::uint8_t>(c.green),
                         static_cast<std::uint8_t>(c.blue)};
  return TermColour{TermColour::Kind::Indexed, maskgen::NearestPaletteColour(rgb), {}};
}

// Where the picture lies on the pane: its columns and rows of cells and the cells left of and
// above it (the largest 4:3 picture of square half-cells, in the middle).
struct Placement {
  int columns, rows, left, top;
};

// Whether the captured pane shows the block picture at that place, every cell an upper half
// block whose colours are the means of the pixels its halves cover, and every cell around it
// that the capture shows explicitly black. Otherwise `why` tells the first cell that differs.
bool PaneShows(const std::string& capture, int pane_columns, int pane_rows, const Placement& at,
               bool after_scan, bool true_colour, std::string* why) {
  std::string bytes;  // capture-pane ends lines with LF alone; the replay wants CR LF
  for (char ch : capture) bytes += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  const auto screen = display_test::ReplayTerminal(bytes, pane_columns, pane_rows);
  const TermColour black = AsTerminalColour(Colour8{}, true_colour);
  for (int row = 0; row < pane_rows; ++row) {
    // capture-pane leaves out blank cells at a line's end, whatever their colour.
    int shown_end = pane_columns;
    while (shown_end > 0 && screen[row][shown_end - 1].text == " ") --shown_end;
    for (int column = 0; column < shown_end; ++column) {
      const auto& cell = screen[row][column];
      const std::string where = "cell " + std::to_string(column) + "," + std::to_string(row);
      const int c = column - at.left;
      const int r = row - at.top;
      if (c >= at.columns) continue;
      if (c < 0 || r < 0 || r >= at.rows) {
        if (!(cell.bg == black)) {
          *why = where + " outside the picture: background " + display_test::Describe(cell.bg);
          return false;
        }
        continue;
      }
      const int x0 = c * 640 / at.columns;
      const int x1 = (c + 1) * 640 / at.columns;
      const int y0 = 2 * r * 480 / (2 * at.rows);
      const int y_mid = (2 * r + 1) * 480 / (2 * at.rows);
      const int y1 = (2 * r + 2) * 480 / (2 * at.rows);
      const TermColour upper =
          AsTerminalColour(ExpectedMean(x0, x1, y0, y_mid, after_scan), true_colour);
      const TermColour lower =
          AsTerminalColour(ExpectedMean(x0, x1, y_mid, y1, after_scan), true_colour);
      if (cell.text != "\xe2\x96\x80" || !(cell.fg == upper) || !(cell.bg == lower)) {
        *why = where + ": \"" + cell.text + "\" " + display_test::Describe(cell.fg) + " over " +
               display_test::Describe(cell.bg) + " instead of " + display_test::Describe(upper) +
               " over " + display_test::Describe(lower);
        return false;
      }
    }
  }
  return true;
}

// The last row of the pane as captured, without the blanks around it.
std::string LastRow(const std::string& capture, int rows) {
  std::istringstream lines(capture);
  std::string line;
  for (int row = 0; row < rows && std::getline(lines, line); ++row) {
  }
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

// Waits until the pane's last row, of `rows`, says `text`, as the row may come after the
// picture; false, with what the row last said in `last`, when it never does.
bool LastRowComes(TmuxPane& pane, int rows, const std::string& text, std::string* last) {
  return WaitUntil([&] { return (*last = LastRow(pane.Capture(false), rows)) == text; });
}

class ProgramTerminalPicture : public ::testing::Test {
 protected:
  static constexpr const char* kShellTitle = "the shell";

  void SetUp() override {
    if (kMaskgen[0] == '\0') GTEST_SKIP() << "the maskgen program is not built";
    if (FindTool("tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    test_support::WriteFile(dir_ / kPicture, display_test::BlockPictureGif());
  }

  // The shell command of the pane: no display named (unless `more_env` names one), so no
  // window opens; the terminal's mode before and after the run, and the exit status, kept in
  // files.
  // The shell names the terminal first, so that the title it gets back can be told.
  std::string Command(const std::string& colorterm, const std::string& more_env = "") const {
    return "cd '" + dir_.path() + "' && printf '\\033]0;" + kShellTitle +
           "\\007' && stty -g > mode.before; " +
           "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + more_env + " " +
           (colorterm.empty() ? std::string("-u COLORTERM") : "COLORTERM=" + colorterm) + " '" +
           kMaskgen + "' " + kPicture + "; echo $? > status; stty -g > mode.after; exec sleep 300";
  }

  // Waits until the program has ended and the shell has noted its status.
  std::string WaitForStatus() {
    std::string status;
    WaitUntil([&] { return !(status = ReadFile(dir_ / "status")).empty(); });
    return status;
  }

  // Runs `command` in an 80 x 24 pane: the block picture shown in true colour or in the nearest
  // of the 256 colours, then a key for each of the two pauses, and the run ends with status 0.
  void ShowsTheBlocksThenEnds(const std::string& command, bool true_colour) {
    TmuxPane pane(dir_, 80, 24, command);
    ASSERT_TRUE(pane.ok()) << "tmux did not start";
    PaneMode mode(pane.tty());
    ASSERT_TRUE(mode.ok());
    ASSERT_TRUE(mode.WaitForNewPause());
    mode.MarkPause();
    std::string why;
    ASSERT_TRUE(WaitUntil([&] {
      return PaneShows(pane.Capture(true), 80, 24, {61, 23, 9, 0}, false, true_colour, &why);
    })) << why;
    ASSERT_TRUE(
        PressUntil([&] { pane.Keys("x"); }, [&] { return mode.WaitForNewPause(kKeyRetry); }));
    ASSERT_TRUE(PressUntil(
        [&] { pane.Keys("x"); },
        [&] { return WaitUntil([&] { return !ReadFile(dir_ / "status").empty(); }, kKeyRetry); }));
    EXPECT_EQ(WaitForStatus(), "0\n");
  }

  TempDir dir_;
};

TEST_F(ProgramTerminalPicture, TrueColourBlocksRedrawnOnResizeThenOnlyTheListingRemains) {
  TmuxPane pane(dir_, 80, 24, Command("truecolor"));
  ASSERT_TRUE(pane.ok()) << "tmux did not start";
  PaneMode mode(pane.tty());
  ASSERT_TRUE(mode.ok());

  ASSERT_TRUE(mode.WaitForNewPause()) << "no pause with the picture on view";
  mode.MarkPause();
  EXPECT_EQ(pane.Format("#{alternate_on} #{cursor_flag}"), "1 0")
      << "the picture is on the alternate screen, the cursor hidden";
  std::string why;
  // 80 x 24: 61 x 23 cells, 9 columns of black on the left; the last row says what comes next.
  ASSERT_TRUE(WaitUntil([&] {
    return PaneShows(pane.Capture(true), 80, 24, {61, 23, 9, 0}, false, true, &why);
  })) << why;
  EXPECT_TRUE(LastRowComes(pane, 24, "press a key to mark the background", &why)) << why;
  EXPECT_EQ(pane.Format("#{pane_title}"), kTitleBeforeScan);

  // 100 x 30: 77 x 29 cells; the stripes of 5 mix unevenly in them.
  ASSERT_TRUE(pane.Resize(100, 30));
  ASSERT_TRUE(WaitUntil([&] {
    return PaneShows(pane.Capture(true), 100, 30, {77, 29, 11, 0}, false, true, &why);
  })) << "not redrawn for the new size: "
      << why;
  EXPECT_TRUE(LastRowComes(pane, 30, "press a key to mark the background", &why)) << why;

  ASSERT_TRUE(PressUntil([&] { pane.Keys("x"); }, [&] { return mode.WaitForNewPause(kKeyRetry); }))
      << "the key did not end the first pause";
  mode.MarkPause();
  ASSERT_TRUE(WaitUntil([&] {
    return PaneShows(pane.Capture(true), 100, 30, {77, 29, 11, 0}, true, true, &why);
  })) << "the marked background: "
      << why;
  EXPECT_TRUE(LastRowComes(pane, 30, "press a key to write the mask", &why)) << why;
  EXPECT_EQ(pane.Format("#{pane_title}"), kTitleAfterScan);

  ASSERT_TRUE(PressUntil(
      [&] { pane.Keys("x"); },
      [&] { return WaitUntil([&] { return !ReadFile(dir_ / "status").empty(); }, kKeyRetry); }))
      << "the key did not end the second pause";
  EXPECT_EQ(WaitForStatus(), "0\n");
  EXPECT_EQ(pane.Format("#{alternate_on} #{cursor_flag}"), "0 1");
  EXPECT_EQ(pane.Format("#{pane_title}"), kShellTitle) << "the shell's title is not back";
  EXPECT_EQ(ReadFile(dir_ / "mode.after"), ReadFile(dir_ / "mode.before"));

  // The normal screen holds the listing and nothing else.
  const Unattended plain = RunUnattended(display_test::BlockPictureGif());
  std::string listing;
  for (char ch : plain.run.out) {
    if (ch != '\r') listing += ch;
  }
  // tmux shows the lines that the normal screen gained while the alternate one was on (after
  // the resize) above the shell's, with what the alternate screen last held: blank lines.
  // The shell notes the status once the program has ended, but the pane may take its last
  // bytes later, so the screen is waited for as well.
  std::string screen;
  const bool listing_shown = WaitUntil([&] {
    screen = pane.Capture(false);
    while (!screen.empty() && screen.back() == '\n') screen.pop_back();
    while (!screen.empty() && screen.front() == '\n') screen.erase(0, 1);
    return screen + "\n" == listing;
  });
  EXPECT_TRUE(listing_shown);
  EXPECT_EQ(screen + "\n", listing);
  EXPECT_EQ(ReadFile(dir_ / kMaskFile), plain.mask_file);
}

TEST_F(ProgramTerminalPicture, WithoutTrueColourTheNearestOf256) {
  ShowsTheBlocksThenEnds(Command(""), /*true_colour=*/false);
}

// Eight colours and cursor addressing are enough: xterm's own description has just that.
TEST_F(ProgramTerminalPicture, ATerminalOfEightColoursShowsThePicture) {
  if (!maskgen::TerminalTypeKnown("xterm")) GTEST_SKIP() << "no xterm in the terminal database";
  ShowsTheBlocksThenEnds(Command("truecolor", "TERM=xterm"), /*true_colour=*/true);
}

// A video driver named that shows nobody anything: SDL is asked, and the terminal picture
// stands in for the window.
TEST_F(ProgramTerminalPicture, ADriverThatShowsNothingLeavesItToTheTerminal) {
  if (!maskgen::WindowBuiltIn() || !x_display::SdlOnMachine()) {
    GTEST_SKIP() << "no window in this build or no SDL2 on this machine: nothing to fall back from";
  }
  ShowsTheBlocksThenEnds(Command("truecolor", "SDL_VIDEODRIVER=dummy"), /*true_colour=*/true);
}

// Where the terminal cannot show the picture, or the listing goes elsewhere, nothing is on view
// and no pause waits: the run ends without a key, as an unattended run.
TEST_F(ProgramTerminalPicture, WithNothingOnViewTheRunEndsWithoutAKey) {
  struct Case {
    const char* name;
    const char* env;       // in front of the program
    const char* redirect;  // behind it
  };
  const Case kCases[] = {
      {"listing to a file", "", "> list.txt"},
      {"listing through a pipe", "", "| cat > list.txt"},
      {"TERM=dumb", "TERM=dumb", ""},
      // Terminals the database describes without colours, or without cursor addressing.
      {"TERM=vt100", "TERM=vt100", ""},
      {"TERM=vt52", "TERM=vt52", ""},
      {"TERM=xterm-mono", "TERM=xterm-mono", ""},
      {"256 colours and no cursor addressing", "TERMINFO=terminfo TERM=nocup", ""},
  };
  test_support::TerminalEntry no_cursor_address;
  no_cursor_address.cursor_address = false;
  test_support::WriteTerminalEntry(dir_ / "terminfo", "nocup", no_cursor_address);
  for (const char* term : {"vt100", "vt52", "xterm-mono"}) {
    if (!maskgen::TerminalTypeKnown(term)) {
      GTEST_SKIP() << term << " is not in the system's terminal database (ncurses-base)";
    }
  }
  const Unattended plain = RunUnattended(display_test::BlockPictureGif());
  ASSERT_EQ(plain.run.exit_status, 0);
  std::string listing;
  for (char ch : plain.run.out) {
    if (ch != '\r') listing += ch;
  }
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "status");
    std::filesystem::remove(dir_ / kMaskFile);
    const std::string command = "cd '" + dir_.path() +
                                "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                                c.env + " '" + kMaskgen + "' " + kPicture + " " + c.redirect +
                                "; echo $? > status; exec sleep 300";
    TempDir server;  // a server of its own: the last case's may still be on its way out
    TmuxPane pane(server, 80, 24, command);
    ASSERT_TRUE(pane.ok()) << "tmux did not start";
    EXPECT_EQ(WaitForStatus(), "0\n") << "the run did not end by itself";
    EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
    EXPECT_EQ(ReadFile(dir_ / kMaskFile), plain.mask_file);
    std::string screen = pane.Capture(false);
    while (!screen.empty() && screen.back() == '\n') screen.pop_back();
    if (c.redirect[0] != '\0') {
      EXPECT_EQ(ReadFile(dir_ / "list.txt"), plain.run.out);
      EXPECT_EQ(screen, "");
    } else {
      EXPECT_EQ(screen + "\n", listing);
    }
  }
}

TEST_F(ProgramTerminalPicture, RejectionMessageIsOnTheNormalScreen) {
  std::string not_gif87 = display_test::BlockPictureGif();
  not_gif87.replace(0, 6, "GIF89a");
  test_support::WriteFile(dir_ / kPicture, not_gif87);
  TmuxPane pane(dir_, 80, 24, Command("truecolor"));
  ASSERT_TRUE(pane.ok()) << "tmux did not start";
  const std::string status = WaitForStatus();
  const Unattended plain = RunUnattended(not_gif87);
  EXPECT_EQ(status, std::to_string(plain.run.exit_status) + "\n");
  // The message, then the hint on standard error, each line wrapped at the pane's 80 columns.
  std::string expected;
  std::istringstream lines(plain.run.out + plain.run.err);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    do {
      expected += line.substr(0, 80) + "\n";
      line.erase(0, 80);
    } while (!line.empty());
  }
  ASSERT_NE(expected.find("not an GIF87 file"), std::string::npos) << expected;
  ASSERT_NE(expected.find("reads GIF87a only"), std::string::npos) << expected;
  std::string screen = pane.Capture(false);
  while (!screen.empty() && screen.back() == '\n') screen.pop_back();
  EXPECT_EQ(screen + "\n", expected);
  EXPECT_EQ(pane.Format("#{alternate_on} #{cursor_flag}"), "0 1");
  EXPECT_EQ(ReadFile(dir_ / "mode.after"), ReadFile(dir_ / "mode.before"));
}

// A listing of 65 runs on an 80 x 24 pane, standard error there too: each pause of the listing
// shows its prompt on the row below the last run line, and a key takes it away whole, even
// when the pane was narrowed during the pause so that the prompt wrapped over several rows;
// q stops the listing. What the screen and its history hold in the end is the listing as far
// as it went and the line that says where the mask is, and the mask is whole.
TEST(ProgramListingOnTheTerminal, ThePromptGoesWhollyEvenNarrowedAndQStopsTheListing) {
  if (kMaskgen[0] == '\0') GTEST_SKIP() << "the maskgen program is not built";
  if (FindTool("tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const std::string dots = test_support::EncodeGif(test_support::DottedPicture(65));
  test_support::WriteFile(dir / kPicture, dots);
  TmuxPane pane(dir, 80, 24,
                "cd '" + dir.path() +
                    "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER TERM=dumb '" +
                    kMaskgen + "' " + kPicture + "; echo $? > status; exec sleep 300");
  ASSERT_TRUE(pane.ok()) << "tmux did not start";
  PaneMode mode(pane.tty());
  ASSERT_TRUE(mode.ok());
  const std::string first = "-- 20 of 65 runs: a key for the next 20, q to stop listing --";
  // The screen's rows, wrapped rows joined when `joined`, without the empty rows at its end.
  auto rows = [&](bool history, bool joined) {
    std::string screen = joined    ? pane.CaptureJoined()
                         : history ? pane.CaptureHistory()
                                   : pane.Capture(false);
    while (!screen.empty() && screen.back() == '\n') screen.pop_back();
    return screen + "\n";
  };
  auto last_row = [&] {
    const std::string screen = rows(false, false);
    return screen.substr(screen.rfind('\n', screen.size() - 2) + 1);
  };

  ASSERT_TRUE(mode.WaitForNewPause()) << "no pause in the listing";
  mode.MarkPause();
  std::string row;
  EXPECT_TRUE(WaitUntil([&] { return (row = last_row()) == first + "\n"; })) << row;
  // 30 columns: the prompt of 62 now takes three rows.
  ASSERT_TRUE(pane.Resize(30, 24));
  EXPECT_TRUE(WaitUntil([&] { return (row = last_row()) == first.substr(60) + "\n"; })) << row;
  ASSERT_TRUE(PressUntil([&] { pane.Keys("x"); }, [&] { return mode.WaitForNewPause(kKeyRetry); }))
      << "the key did not end the first pause of the listing";
  mode.MarkPause();
  // Cut to the narrower pane, but for its last column.
  const std::string second = "-- 40 of 65: a key for 20 mor";
  EXPECT_TRUE(WaitUntil([&] { return (row = last_row()) == second + "\n"; })) << row;
  const std::string history = rows(true, false);
  for (const std::string& piece : {first.substr(0, 30), first.substr(30, 30)}) {
    EXPECT_EQ(history.find(piece), std::string::npos) << "\"" << piece << "\" is left";
  }
  ASSERT_TRUE(PressUntil(
      [&] { pane.Keys("q"); },
      [&] { return WaitUntil([&] { return !ReadFile(dir / "status").empty(); }, kKeyRetry); }))
      << "q did not end the run";
  EXPECT_EQ(ReadFile(dir / "status"), "0\n");

  const Unattended plain = RunUnattended(dots);
  std::string listing;
  for (char ch : test_support::FirstLines(plain.run.out, 1 + 40)) {
    if (ch != '\r') listing += ch;
  }
  EXPECT_EQ(rows(true, true), listing + "maskgen: listing stopped; blocks.MSK holds all 65 runs\n");
  EXPECT_EQ(ReadFile(dir / kMaskFile), plain.mask_file);
}

}  // namespace
