// The built program with a window whose display goes away while the picture is on view: the X
// server killed, or the window destroyed by another client. The run ends at once through the
// failure stop, the terminal as it was and the earlier mask untouched. And the window under a
// ladder of address-space limits: a window, or none and the run goes on, or the out-of-memory
// stop, never a signal. The runs are jobs on a pseudo-terminal, so the pauses wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "maskgen/screen/sdl_window.h"
#include "support/display_test_support.h"
#include "support/program_run.h"
#include "support/run_pty.h"
#include "support/sanitizer.h"
#include "support/temp_dir.h"
#include "support/x_display.h"

namespace {

using test_support::ReadFile;
using test_support::TempDir;
using x_display::FindTool;
using x_display::RunTool;
using x_display::WaitUntil;

constexpr const char kPicture[] = "blocks.gif";
constexpr const char kMaskFile[] = "blocks.MSK";
constexpr const char kEarlierMask[] = "// an earlier mask\r\n{}\r\n";
constexpr const char kTitleBeforeScan[] =
    "maskgen - blocks.gif - press a key to mark the background";
constexpr const char kTitleAfterScan[] = "maskgen - blocks.gif - press a key to write the mask";

// How long a run may take to end once its display is gone; it needs a few milliseconds.
constexpr int kEndLimitSeconds = 5;

// Libraries of the OpenGL path that a window drawn into its own surface never loads.
constexpr const char* kGlLibraries[] = {"libGL.", "libGLX", "libEGL", "_dri.so", "libLLVM"};

// The directory's names, sorted: a stopped run leaves no file of its own behind.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ProgramDisplayLost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test_support::MaskgenPath().empty()) GTEST_SKIP() << "maskgen is not built";
    if (!maskgen::WindowBuiltIn()) GTEST_SKIP() << "this build has no window";
    if (!x_display::SdlOnMachine()) GTEST_SKIP() << "libSDL2-2.0.so.0 is not installed";
    for (const char* tool : {"Xvfb", "xdotool"}) {
      if (FindTool(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    }
    ASSERT_TRUE(terminal_.ok());
    display_ = std::make_unique<x_display::VirtualDisplay>();
    if (display_->name().empty()) GTEST_SKIP() << "Xvfb did not start";
    test_support::WriteFile(dir_ / kPicture, display_test::BlockPictureGif());
  }

  // The job's environment: the display named, no other, and no terminal type, so that a run
  // without a window shows no terminal picture either and its pauses do not wait.
  std::vector<std::string> Environment() const {
    std::vector<std::string> env = {"DISPLAY=" + display_->name(), "WAYLAND_DISPLAY",
                                    "SDL_VIDEODRIVER", "TERM"};
#ifdef __SANITIZE_ADDRESS__
    // What SDL's libraries keep until the process ends is not the program's to free.
    const char* options = std::getenv("ASAN_OPTIONS");
    env.push_back("ASAN_OPTIONS=" + std::string(options != nullptr ? options : "") +
                  ":detect_leaks=0");
#endif
    return env;
  }

  std::unique_ptr<test_support::TerminalJob> Start(const std::vector<std::string>& argv) {
    return std::make_unique<test_support::TerminalJob>(terminal_, argv, dir_.path(), 0, false,
                                                       Environment());
  }

  // Starts maskgen and waits for its first pause and its window, whose id it returns.
  std::optional<std::string> StartWithWindow(std::unique_ptr<test_support::TerminalJob>* job) {
    *job = Start({test_support::MaskgenPath(), kPicture});
    if (!terminal_.WaitForNewPause()) return std::nullopt;
    terminal_.MarkPause();
    std::optional<std::string> id;
    WaitUntil([&] { return (id = x_display::FindWindow(kTitleBeforeScan, display_->name())); });
    return id;
  }

  // Presses keys in the window until the first pause has ended and the second begun.
  bool GoToSecondPause(const std::string& id) {
    for (int attempt = 0; attempt < 6; ++attempt) {
      RunTool({FindTool("xdotool"), "windowfocus", "--sync", id}, display_->name());
      RunTool({FindTool("xdotool"), "key", "x"}, display_->name());
      if (terminal_.WaitForNewPause(5)) {
        terminal_.MarkPause();
        return WaitUntil([&] { return x_display::FindWindow(kTitleAfterScan, display_->name()); });
      }
    }
    return false;
  }

  // The OpenGL libraries in the address space of the window's process (found by the process id
  // that SDL gives the window), or "?" when the process cannot be seen.
  std::string GlLibrariesOf(const std::string& id) {
    const auto run = RunTool({FindTool("xdotool"), "getwindowpid", id}, display_->name());
    const std::string pid = run.out.substr(0, run.out.find('\n'));
    const std::string maps = ReadFile("/proc/" + pid + "/maps");
    if (run.exit_status != 0 || maps.empty()) return "?";
    std::string found;
    for (const char* library : kGlLibraries) {
      if (maps.find(library) != std::string::npos) found += std::string(library) + " ";
    }
    return found;
  }

  TempDir dir_;
  test_support::PseudoTerminal terminal_;
  std::unique_ptr<x_display::VirtualDisplay> display_;
};

TEST_F(ProgramDisplayLost, XServerKilledDuringEitherPauseEndsTheRunAtOnce) {
  const int kPauses[] = {1, 2};
  for (const int pause : kPauses) {
    SCOPED_TRACE("killed during pause " + std::to_string(pause));
    if (pause != kPauses[0]) {
      display_ = std::make_unique<x_display::VirtualDisplay>();
      ASSERT_FALSE(display_->name().empty());
    }
    const std::size_t output_before = terminal_.output().size();
    test_support::WriteFile(dir_ / kMaskFile, kEarlierMask);
    std::unique_ptr<test_support::TerminalJob> job;
    const auto id = StartWithWindow(&job);
    ASSERT_TRUE(id) << "no window titled \"" << kTitleBeforeScan << "\"";
    EXPECT_EQ(GlLibrariesOf(*id), "") << "the window went through the OpenGL path";
    if (pause == 2) {
      ASSERT_TRUE(GoToSecondPause(*id)) << "the first pause did not end";
    }

    display_->Kill();
    test_support::TerminalJobReport report;
    ASSERT_TRUE(job->Finish(report, kEndLimitSeconds))
        << "the run did not end within " << kEndLimitSeconds << " s of the display's end";
    EXPECT_EQ(report.exit_status, 162);
    EXPECT_TRUE(report.mode_restored) << "the terminal is left in the pause's mode";
    // The note of the pause is erased first, so the line has a row of its own.
    const std::string notes = display_test::PlainWindowNote(false) +
                              (pause == 2 ? display_test::PlainWindowNote(true) : "");
    EXPECT_EQ(terminal_.output().substr(output_before),
              notes +
                  "maskgen: the display went away (the connection to it broke); no mask file was "
                  "written\n"
                  "Runtime error 162 at 0009:0010.\r\n")
        << "the one line on standard error, then the stop's; nothing of Xlib's own";
    EXPECT_EQ(ReadFile(dir_ / kMaskFile), kEarlierMask);
    EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{kMaskFile, kPicture}));
  }
}

// Another client destroys the window; the program's next request on it (the new title, the
// marked frame) is refused by the server, and that ends the run the same way at a site of its
// own.
TEST_F(ProgramDisplayLost, WindowDestroyedByAnotherClientEndsTheRunAtTheNextRequest) {
  if (!x_display::PythonXlibThere()) GTEST_SKIP() << "python3-xlib is not installed";
  test_support::WriteFile(dir_ / kMaskFile, kEarlierMask);
  std::unique_ptr<test_support::TerminalJob> job;
  const auto id = StartWithWindow(&job);
  ASSERT_TRUE(id) << "no window titled \"" << kTitleBeforeScan << "\"";
  const std::string destroy =
      "import sys\n"
      "from Xlib import display\n"
      "d = display.Display()\n"
      "d.create_resource_object('window', int(sys.argv[1])).destroy()\n"
      "d.sync()\n";
  ASSERT_EQ(RunTool({"/usr/bin/python3", "-c", destroy, *id}, display_->name()).exit_status, 0);
  ASSERT_TRUE(
      WaitUntil([&] { return !x_display::FindWindow(kTitleBeforeScan, display_->name()); }));

  // SDL may ask something of the window itself while the pause polls it, and meet the refusal
  // there; otherwise a key on the terminal ends the pause, and the new title and the marked
  // frame meet it.
  if (!job->Ended(2000)) terminal_.Type("x");
  test_support::TerminalJobReport report;
  ASSERT_TRUE(job->Finish(report, kEndLimitSeconds)) << "the run did not end";
  EXPECT_EQ(report.exit_status, 162);
  EXPECT_TRUE(report.mode_restored);
  std::string output = terminal_.output();
  if (output.ends_with("x")) output.pop_back();  // the key's echo, once the mode is back
  // The refusal comes in the first pause or right after it, its note erased either way.
  const std::string note = display_test::PlainWindowNote(false);
  EXPECT_EQ(output.substr(0, note.size()), note);
  output.erase(0, note.size());
  const std::string line = "maskgen: the display refused a request of the window (X error ";
  EXPECT_EQ(output.substr(0, line.size()), line) << output;
  const std::string stop = "); no mask file was written\nRuntime error 162 at 0009:0020.\r\n";
  EXPECT_TRUE(output.size() > stop.size() && output.ends_with(stop)) << output;
  EXPECT_EQ(ReadFile(dir_ / kMaskFile), kEarlierMask);
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{kMaskFile, kPicture}));
}

// Once the picture pauses are over the window is closed and SDL ended with it: a display that
// goes away during the listing's pauses is nothing to the run, which writes the whole mask and
// ends as usual, with nothing left to call into the dead connection at its exit.
TEST_F(ProgramDisplayLost, DisplayGoneAfterTheWindowClosedChangesNothing) {
  const std::string dots = test_support::EncodeGif(test_support::DottedPicture(45));
  test_support::WriteFile(dir_ / kPicture, dots);
  test_support::RunOptions plain_options;
  plain_options.working_dir = dir_.path();
  plain_options.extra_env = test_support::QuietDisplayEnvironment();
  const auto plain =
      test_support::RunProgram({test_support::MaskgenPath(), kPicture}, plain_options);
  ASSERT_EQ(plain.exit_status, 0);
  const std::string whole_mask = ReadFile(dir_ / kMaskFile);
  test_support::WriteFile(dir_ / kMaskFile, kEarlierMask);

  std::unique_ptr<test_support::TerminalJob> job;
  const auto id = StartWithWindow(&job);
  ASSERT_TRUE(id) << "no window titled \"" << kTitleBeforeScan << "\"";
  ASSERT_TRUE(GoToSecondPause(*id)) << "the first pause did not end";
  bool listing_paused = false;
  for (int attempt = 0; attempt < 6 && !listing_paused; ++attempt) {
    RunTool({FindTool("xdotool"), "windowfocus", "--sync", *id}, display_->name());
    RunTool({FindTool("xdotool"), "key", "x"}, display_->name());
    listing_paused = terminal_.WaitForNewPause(5);
  }
  ASSERT_TRUE(listing_paused) << "no pause of the listing after the window";
  terminal_.MarkPause();
  EXPECT_FALSE(x_display::FindWindow(kTitleAfterScan, display_->name()));

  display_->Kill();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!job->Ended(50) && std::chrono::steady_clock::now() < deadline) {
    if ((terminal_.Mode().c_lflag & ICANON) == 0) terminal_.Type("x");
  }
  test_support::TerminalJobReport report;
  ASSERT_TRUE(job->Finish(report, 10)) << "the run did not end";
  EXPECT_EQ(report.exit_status, 0);
  EXPECT_TRUE(report.mode_restored);
  EXPECT_EQ(terminal_.output(),
            display_test::PlainWindowNote(false) + display_test::PlainWindowNote(true) +
                test_support::ListingWithPrompts(
                    plain.out, {test_support::kPromptAt20Of45, test_support::kPromptAt40Of45}));
  EXPECT_EQ(ReadFile(dir_ / kMaskFile), whole_mask);
}

// One run of the ladder below: maskgen under `ulimit -v kilobytes`, on a pseudo-terminal of
// its own with TERM and a locale as in a user's terminal, in a directory of its own with an
// earlier mask.
struct Rung {
  int kilobytes = 0;
  std::unique_ptr<test_support::PseudoTerminal> terminal;
  std::unique_ptr<TempDir> dir;
  std::unique_ptr<test_support::TerminalJob> job;
  bool window = false;  // a window with this rung's title was seen
  test_support::TerminalJobReport report;
  bool finished = false;
  std::string output;

  std::string Stem() const { return std::string("r").append(std::to_string(kilobytes)); }
  std::string Picture() const { return Stem().append(".gif"); }
  std::string Mask() const { return Stem().append(".MSK"); }
};

std::string Command(const Rung& rung) {
  std::string command = "ulimit -v ";
  command.append(std::to_string(rung.kilobytes)).append(" && exec \"$0\" ").append(rung.Picture());
  return command;
}

// Runs the rungs eight at a time, typing a key on each terminal whenever its run pauses, and
// returns them finished.
std::vector<Rung> RunLadder(const std::vector<int>& limits, const std::string& display,
                            const std::string& picture) {
  std::vector<Rung> rungs(limits.size());
  constexpr std::size_t kAtOnce = 8;
  for (std::size_t first = 0; first < rungs.size(); first += kAtOnce) {
    const std::size_t end = std::min(rungs.size(), first + kAtOnce);
    for (std::size_t i = first; i < end; ++i) {
      Rung& rung = rungs[i];
      rung.kilobytes = limits[i];
      rung.terminal = std::make_unique<test_support::PseudoTerminal>();
      rung.dir = std::make_unique<TempDir>();
      test_support::WriteFile(*rung.dir / rung.Picture(), picture);
      test_support::WriteFile(*rung.dir / rung.Mask(), kEarlierMask);
      std::vector<std::string> env = {"DISPLAY=" + display,  "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                                      "TERM=xterm-256color", "LANG=C.UTF-8",    "COLORTERM"};
      rung.job = std::make_unique<test_support::TerminalJob>(
          *rung.terminal,
          std::vector<std::string>{"/bin/sh", "-c", Command(rung), test_support::MaskgenPath()},
          rung.dir->path(), 0, false, env);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (bool all_ended = false; !all_ended && std::chrono::steady_clock::now() < deadline;) {
      all_ended = true;
      for (std::size_t i = first; i < end; ++i) {
        Rung& rung = rungs[i];
        if (rung.job->Ended(0)) continue;
        all_ended = false;
        rung.terminal->output();  // keeps the terminal's buffer from filling
        if ((rung.terminal->Mode().c_lflag & ICANON) != 0) continue;
        // A pause: with no terminal picture drawn it is the window's, whose title says so.
        if (!rung.window && rung.terminal->output().find("\x1b[?1049h") == std::string::npos) {
          std::string title = "maskgen - ";
          title.append(rung.Picture()).append(" - press a key to mark the background");
          rung.window = x_display::FindWindow(title, display).has_value();
        }
        rung.terminal->Type("x");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (std::size_t i = first; i < end; ++i) {
      Rung& rung = rungs[i];
      rung.finished = rung.job->Finish(rung.report, 10);
      rung.output = rung.terminal->output();
    }
  }
  return rungs;
}

// Every 512 KB from 4 MB to 128 MB, then every 20 KB over the first 2.5 MB above the lowest
// limit where the program runs at all, where the window's libraries used to be reached with
// too little room, and over the 2 MB below the first limit where the window opens and 512 KB
// above it, where they are reached now, and every 100 KB between the two: each run
// gives a window, or none and the run goes on (a terminal picture here), or the out-of-memory
// stop with the terminal restored and the earlier mask kept; never a signal, never the line of
// a display gone, never a line of the libraries' own.
TEST_F(ProgramDisplayLost, AddressSpaceLimitsGiveAWindowOrNoneOrTheOutOfMemoryStop) {
  if (test_support::BuiltWithSanitizer()) {
    GTEST_SKIP() << "a sanitizer build reserves far more address space than any limit tried";
  }
  test_support::RunOptions plain_options;
  plain_options.working_dir = dir_.path();
  plain_options.extra_env = test_support::QuietDisplayEnvironment();
  const auto plain =
      test_support::RunProgram({test_support::MaskgenPath(), kPicture}, plain_options);
  ASSERT_EQ(plain.exit_status, 0);
  const std::string whole_mask = ReadFile(dir_ / kMaskFile);
  const std::string picture = ReadFile(dir_ / kPicture);

  int windows = 0, stops = 0;
  auto check = [&](const Rung& rung) {
    SCOPED_TRACE(std::to_string(rung.kilobytes) + " KB");
    ASSERT_TRUE(rung.finished) << "the run did not end";
    const std::string& output = rung.output;
    const std::string mask = ReadFile(*rung.dir / rung.Mask());
    EXPECT_TRUE(rung.report.mode_restored);
    EXPECT_EQ(output.find("[xcb]"), std::string::npos) << output;
    EXPECT_EQ(output.find("XDG_RUNTIME_DIR"), std::string::npos) << output;
    if (rung.window) ++windows;
    switch (rung.report.exit_status) {
      case 0: {
        // The mask's title names the picture, which is the rung's own.
        std::string expected = whole_mask;
        expected.replace(expected.find(kPicture), std::strlen(kPicture), rung.Picture());
        EXPECT_TRUE(output.ends_with(plain.out)) << output.substr(0, 300);
        EXPECT_EQ(mask, expected);
        break;
      }
      case 203:
        ++stops;
        EXPECT_NE(output.find("maskgen: out of memory\n"), std::string::npos) << output;
        EXPECT_NE(output.find("Runtime error 203 at "), std::string::npos) << output;
        EXPECT_EQ(mask, kEarlierMask);
        break;
      default:
        ADD_FAILURE() << "exit status " << rung.report.exit_status << "\n"
                      << output.substr(output.size() > 400 ? output.size() - 400 : 0);
        EXPECT_EQ(mask, kEarlierMask);
    }
  };

  // Below the limit at which the system's loader first runs, the kernel cannot map the program
  // and ends the exec with SIGSEGV, or the loader cannot map the C library (127): nothing of
  // the program ran.
  auto program_ran = [](const Rung& rung) {
    return rung.report.exit_status != 127 && rung.report.exit_status != 128 + 11;
  };
  std::vector<int> coarse;
  for (int kilobytes = 4 * 1024; kilobytes <= 128 * 1024; kilobytes += 512) {
    coarse.push_back(kilobytes);
  }
  int lowest_run = 0, first_window = 0;
  for (const Rung& rung : RunLadder(coarse, display_->name(), picture)) {
    if (lowest_run == 0 && !program_ran(rung)) continue;
    if (lowest_run == 0) lowest_run = rung.kilobytes;
    check(rung);
    if (first_window == 0 && rung.window) first_window = rung.kilobytes;
  }
  ASSERT_NE(first_window, 0) << "no limit up to 128 MB showed the window";

  // The terminal picture's lowest limits, those where the window's libraries are first
  // reached, and both sides of the window's first opening, in 20 KB steps; the limits between
  // them, where the run never reaches the window's libraries, in steps of 100 KB.
  std::vector<int> fine;
  const int near_start = lowest_run + 2560;
  const int near_window = std::max(near_start, first_window - 2048);
  for (int kilobytes = lowest_run - 512; kilobytes <= first_window + 512;) {
    fine.push_back(kilobytes);
    kilobytes += kilobytes < near_start || kilobytes >= near_window ? 20 : 100;
  }
  int fine_windows = 0;
  bool ran = false;
  for (const Rung& rung : RunLadder(fine, display_->name(), picture)) {
    ran = ran || program_ran(rung);
    if (!ran) continue;
    check(rung);
    fine_windows += rung.window ? 1 : 0;
  }
  EXPECT_GT(fine_windows, 0) << "the fine steps met no window";
  EXPECT_GT(stops, 0) << "no limit met the out-of-memory stop";
}

}  // namespace
