// What the built program's pauses say on a pseudo-terminal while they wait, and the way out of
// the listing's: the row below the terminal picture and the terminal's title during the two
// pauses with the picture, gone with the picture however it goes; the prompt of the listing's
// pauses on the terminal; q or Q there to stop the listing.
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pause_job.h"
#include "support/program_run.h"
#include "support/run_pty.h"
#include "support/temp_dir.h"

namespace {

using test_support::AnswerPause;
using test_support::FirstLines;
using test_support::ProgramWorkingIn;
using test_support::PseudoTerminal;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::TerminalEnvironment;
using test_support::TerminalJob;
using test_support::TerminalJobReport;

// q or Q at a pause of the listing stops it there, as in a pager: the rest of the runs is not
// listed, the mask is written whole, a line on standard error says where it is, status 0. Any
// other key keeps the pauses coming. The picture has 65 runs: pauses after 20, 40 and 60. The
// prompt goes to the terminal even when standard error does not.
TEST(ProgramPauseTest, QAtAListingPauseStopsTheListingAndWritesTheWholeMask) {
  constexpr int kMoreRuns = 65;
  const std::string prompts[] = {"-- 20 of 65 runs: a key for the next 20, q to stop listing --",
                                 "-- 40 of 65 runs: a key for the next 20, q to stop listing --",
                                 "-- 60 of 65 runs: a key for the next 5, q to stop listing --"};
  const std::string stopped_line = "maskgen: listing stopped; pic.MSK holds all 65 runs\n";
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // one for each pause that comes
    bool stops;                     // the last key stops the listing
    const char* redirect;           // of standard error, in the shell
  };
  const Case kCases[] = {
      {"q at the first pause", {"q"}, true, ""},
      {"Q at the second", {"x", "Q"}, true, ""},
      {"q at the last", {"x", "\x1b[A", "q"}, true, ""},   // an arrow key, then q
      {"other keys", {"\x1bQ", "w", "x"}, false, ""},      // Alt-Q is ESC Q: not q
      {"q typed ahead only", {"y", "y", "y"}, false, ""},  // see below
      {"q with standard error to /dev/null", {"x", "q"}, true, "2>/dev/null"},
  };
  TempDir unattended;
  test_support::WriteGif(unattended / "pic.gif", test_support::DottedPicture(kMoreRuns));
  const auto plain = test_support::RunMaskgen({"pic.gif"}, unattended.path());
  ASSERT_EQ(plain.exit_status, 0);
  const std::string plain_mask = ReadFile(unattended / "pic.MSK");

  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    TempDir dir;
    test_support::WriteGif(dir / "pic.gif", test_support::DottedPicture(kMoreRuns));
    const bool typed_ahead = c.keys.front() == "y";
    // Before the run: thrown away, as everything typed ahead.
    if (typed_ahead) terminal.Type("q\n");
    const std::string redirect = c.redirect;
    std::vector<std::string> argv = {test_support::MaskgenPath(), "pic.gif"};
    if (!redirect.empty()) argv = {"/bin/sh", "-c", "exec \"$0\" pic.gif " + redirect, argv[0]};
    TerminalJob job(terminal, argv, dir.path(), typed_ahead ? 2 : 0, false,
                    TerminalEnvironment("dumb"));
    std::vector<std::string> shown_prompts;
    for (const std::string& key : c.keys) {
      const std::string& prompt = prompts[shown_prompts.size()];
      ASSERT_TRUE(terminal.WaitForNewPause()) << "no pause " << shown_prompts.size() + 1;
      ASSERT_TRUE(terminal.WaitForOutput(prompt));
      shown_prompts.push_back(prompt);
      AnswerPause(terminal, key.c_str());
    }

    TerminalJobReport report;
    ASSERT_TRUE(job.Finish(report, 20)) << "the run waits at a pause more";
    EXPECT_EQ(report.exit_status, 0);
    EXPECT_TRUE(report.mode_restored);
    EXPECT_EQ(report.pending_input, 0) << "what was typed reached the shell";
    const std::size_t listed = c.stops ? 20 * shown_prompts.size() : kMoreRuns;
    const std::string shown =
        test_support::ListingWithPrompts(FirstLines(plain.out, 1 + listed), shown_prompts);
    EXPECT_EQ(terminal.output(), (typed_ahead ? "q\n" : "") + shown +
                                     (c.stops && redirect.empty() ? stopped_line : ""));
    EXPECT_EQ(ReadFile(dir / "pic.MSK"), plain_mask) << "the mask is not whole";
  }
}

// Where the listing goes to a file or a pipe no pause waits, so q cannot cut it: the listing is
// whole, the q typed is left for the shell, and nothing but the listing is written.
TEST(ProgramPauseTest, QNeverCutsAListingToAFileOrAPipe) {
  TempDir unattended;
  test_support::WriteGif(unattended / "pic.gif", test_support::DottedPicture(65));
  const auto plain = test_support::RunMaskgen({"pic.gif"}, unattended.path());
  ASSERT_EQ(plain.exit_status, 0);
  for (const char* redirect : {"| cat > list.txt", "> list.txt"}) {
    SCOPED_TRACE(redirect);
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    TempDir dir;
    test_support::WriteGif(dir / "pic.gif", test_support::DottedPicture(65));
    terminal.Type("q\n");  // a line, so that the shell's stand-in sees it typed
    TerminalJob job(
        terminal,
        {"/bin/sh", "-c", std::string("\"$0\" pic.gif ") + redirect, test_support::MaskgenPath()},
        dir.path(), 2, false, TerminalEnvironment("dumb"));
    TerminalJobReport report;
    ASSERT_TRUE(job.Finish(report, 20)) << "the run waits for a key";
    EXPECT_EQ(report.exit_status, 0);
    EXPECT_EQ(report.pending_input, 2) << "the q was taken";
    EXPECT_EQ(ReadFile(dir / "list.txt"), plain.out);
    EXPECT_EQ(terminal.output(), "q\n") << "something but the echo of q reached the terminal";
    EXPECT_EQ(ReadFile(dir / "pic.MSK"), ReadFile(unattended / "pic.MSK"));
  }
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The title the terminal gets at each picture pause, and the words of the row below the
// picture.
const std::string kMarkTitle = "\x1b]0;maskgen - pic.gif - press a key to mark the background\a";
const std::string kWriteTitle = "\x1b]0;maskgen - pic.gif - press a key to write the mask\a";
constexpr const char* kMarkWords = "press a key to mark the background";
constexpr const char* kWriteWords = "press a key to write the mask";
constexpr const char* kPushTitle = "\x1b[22;0t";
constexpr const char* kPopTitle = "\x1b[23;0t";
// The screen cleared, which takes the row below the picture with it, and left.
constexpr const char* kLeaveScreen = "\x1b[0m\x1b[2J\x1b[?25h\x1b[?1049l\x1b[23;0t";

// While a picture pause waits, the row below the picture and the terminal's title say what the
// key does; however the picture goes (the run going on, a break, a signal, a stop), the screen
// it was on is cleared and left and the title popped after the last of them, as often as it
// was pushed.
TEST(ProgramPauseTest, ThePicturePausesSayWhatTheKeyDoesUntilThePictureGoes) {
  struct Case {
    const char* name;
    int at_pause;       // where the way out comes: 0 the first pause, 1 the second, -1 none
    const char* typed;  // the way out typed, or empty for a signal
    int signal_number;
    int status;
    int screens;  // times the picture's screen was taken
  };
  const Case kCases[] = {
      {"two keys", -1, "", 0, 0, 1},
      {"Ctrl-C at the first pause", 0, "\x03", 0, 255, 1},
      {"SIGTERM at the second pause", 1, "", SIGTERM, 128 + SIGTERM, 1},
      {"SIGHUP at the first pause", 0, "", SIGHUP, 128 + SIGHUP, 1},
      {"Ctrl-Z at the first pause, then two keys", 0, "\x1a", 0, 0, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    TempDir dir;
    test_support::WriteGif(dir / "pic.gif", test_support::DottedPicture(5));
    TerminalJob job(
        terminal, {test_support::MaskgenPath(), "pic.gif"}, dir.path(), 0, false,
        {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "COLORTERM", "TERM=xterm-256color"});
    ASSERT_TRUE(terminal.WaitForNewPause()) << "no pause with the picture on view";
    ASSERT_TRUE(terminal.WaitForOutput(kMarkTitle)) << "the title does not say what comes";
    ASSERT_TRUE(terminal.WaitForOutput(kMarkWords)) << "the row does not say what comes";
    EXPECT_EQ(terminal.output().find(kWriteWords), std::string::npos);
    int pause = 0;
    auto answer = [&] {
      AnswerPause(terminal, pause == 0 ? "x" : "y");
      if (++pause == 1) {
        ASSERT_TRUE(terminal.WaitForNewPause()) << "no pause with the marked background on view";
        ASSERT_TRUE(terminal.WaitForOutput(kWriteTitle));
        ASSERT_TRUE(terminal.WaitForOutput(kWriteWords));
      }
    };
    if (c.at_pause == 1) answer();
    const std::size_t before_way_out = terminal.output().size();
    if (c.signal_number != 0) {
      const pid_t program = ProgramWorkingIn(dir);
      ASSERT_GT(program, 0) << "the program was not found in /proc";
      ASSERT_EQ(kill(program, c.signal_number), 0);
    } else if (c.at_pause >= 0) {
      AnswerPause(terminal, c.typed);
    }
    if (c.screens == 2) {
      // Continued, the job takes the screen again and says once more what the key does.
      ASSERT_TRUE(terminal.WaitForNewPause());
      bool said_again = false;
      for (int tries = 0; tries < 500 && !said_again; ++tries) {
        const std::string after = terminal.output().substr(before_way_out);
        const std::size_t pushed = after.find(kPushTitle);
        said_again = pushed != std::string::npos &&
                     after.find(kMarkTitle, pushed) != std::string::npos &&
                     after.find(kMarkWords, pushed) != std::string::npos;
        if (!said_again) usleep(10000);
      }
      ASSERT_TRUE(said_again) << "not said again after the stop";
    }
    if (c.status == 0) {
      while (pause < 2) answer();
    }

    TerminalJobReport report;
    ASSERT_TRUE(job.Finish(report));
    EXPECT_EQ(report.exit_status, c.status);
    const std::string output = terminal.output();
    EXPECT_EQ(Occurrences(output, kPushTitle), static_cast<std::size_t>(c.screens));
    EXPECT_EQ(Occurrences(output, kPopTitle), static_cast<std::size_t>(c.screens));
    const std::size_t left = output.rfind(kLeaveScreen);
    ASSERT_NE(left, std::string::npos) << "the screen was not cleared and left, the title popped";
    for (const std::string& said :
         {kMarkTitle, kWriteTitle, std::string(kMarkWords), std::string(kWriteWords)}) {
      const std::size_t last = output.rfind(said);
      if (last != std::string::npos) {
        EXPECT_LT(last, left) << "said after the picture went";
      }
    }
    if (c.status == 0) {
      EXPECT_NE(output.find(kWriteTitle), std::string::npos);
      EXPECT_EQ(output.substr(left + std::strlen(kLeaveScreen), 13), "Nb of lines:5")
          << "the listing does not follow the picture";
    }
  }
}

}  // namespace
