// The built program with a window whose display goes away while the picture is on view: the X
// server killed, or the window destroyed by another client. The run ends at once through the
// failure stop, the terminal as it was and the earlier mask untouched. And the window under a
// ladder of address-space limits: a window, or none and the run goes on, or the out-of-memory
// stop, never a signal. The runs are jobs on a pseudo-terminal, so the pauses wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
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

  // Fine steps where SDL and the window start to fit, coarse ones above, up to 1 GB.
  std::vector<int> ladder;
  for (int megabytes = 16; megabytes < 32; megabytes += 2) ladder.push_back(megabytes);
  for (const int megabytes : {32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024}) {
    ladder.push_back(megabytes);
  }
  int windows = 0;
  for (const int megabytes : ladder) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB");
    test_support::WriteFile(dir_ / kMaskFile, kEarlierMask);
    const std::size_t output_before = terminal_.output().size();
    auto job =
        Start({"/bin/sh", "-c",
               "ulimit -v " + std::to_string(megabytes * 1024) + " && exec \"$0\" " + kPicture,
               test_support::MaskgenPath()});
    // Each pause that waits is one with the window on view (no terminal picture without TERM);
    // a key on the terminal ends it.
    int pauses = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!job->Ended(50) && std::chrono::steady_clock::now() < deadline) {
      if (terminal_.WaitForNewPause(1)) {
        ++pauses;
        terminal_.MarkPause();
      }
      if ((terminal_.Mode().c_lflag & ICANON) == 0) terminal_.Type("x");
    }
    test_support::TerminalJobReport report;
    ASSERT_TRUE(job->Finish(report, 10)) << "the run did not end";
    EXPECT_TRUE(report.mode_restored);
    const std::string output = terminal_.output().substr(output_before);
    const std::string mask = ReadFile(dir_ / kMaskFile);
    if (report.exit_status == 0) {
      // A window's two pauses each leave their note, erased, before the listing.
      const std::string notes =
          pauses == 2 ? display_test::PlainWindowNote(false) + display_test::PlainWindowNote(true)
                      : "";
      EXPECT_EQ(output, notes + plain.out);
      EXPECT_EQ(mask, whole_mask);
      EXPECT_TRUE(pauses == 0 || pauses == 2) << pauses << " pauses";
      if (pauses == 2) ++windows;
    } else if (report.exit_status == 203) {
      EXPECT_NE(output.find("Runtime error 203 at "), std::string::npos) << output;
      EXPECT_EQ(mask, kEarlierMask);
    } else {
      ADD_FAILURE() << "exit status " << report.exit_status << "\n" << output;
    }
  }
  EXPECT_GT(windows, 0) << "no limit showed the window";
}

}  // namespace
