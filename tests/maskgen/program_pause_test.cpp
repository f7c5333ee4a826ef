// The built program's pauses on a pseudo-terminal, run the way a shell runs a job: the picture
// pauses wait only while the picture is drawn in the terminal and the listing's only when the
// listing goes to the terminal, with a prompt on that terminal wherever standard error goes,
// and a run in which none waits is an unattended run; keys typed
// before a pause do not end it and a new key does; the listing stops before its 21st and 41st
// run lines; a break or a signal during a pause ends the run with the terminal's mode put back
// and the temporary mask file gone; nothing typed is left for the shell; a background job
// never waits.
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/pause_job.h"
#include "support/program_run.h"
#include "support/run_pty.h"
#include "support/temp_dir.h"

namespace {

using test_support::AnswerPause;
using test_support::DirectoryEntries;
using test_support::LineCount;
using test_support::ProgramWorkingIn;
using test_support::PseudoTerminal;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::TerminalEnvironment;
using test_support::TerminalJob;
using test_support::TerminalJobReport;
using test_support::WriteFile;

constexpr int kRuns = 45;  // pauses before run lines 21 and 41
// Run lines 20 and 40 of the dotted picture (runs at 1000 * i + 3).
constexpr const char* kLine20 = " X=443 Y=29 Start=19003 Len=1 (Y-1)+1000\r\n";
constexpr const char* kLine40 = " X=603 Y=60 Start=39003 Len=1 (Y-1)+1000\r\n";
constexpr const char* kOldMask = "// an earlier mask\r\n{}\r\n";

// Switches to the alternate screen: the terminal picture is being drawn.
constexpr const char* kAlternateScreen = "\x1b[?1049h";

// The prompts of the listing's pauses, what follows each and what erases it.
constexpr const char* kPrompt20 = test_support::kPromptAt20Of45;
constexpr const char* kPrompt40 = test_support::kPromptAt40Of45;
using test_support::kAfterPrompt;
using test_support::kErasePrompt;

void PreparePicture(const TempDir& dir) {
  test_support::WriteGif(dir / "pic.gif", test_support::DottedPicture(kRuns));
}

TerminalJob StartMaskgen(PseudoTerminal& terminal, const TempDir& dir, int typed_ahead,
                         bool background = false) {
  return TerminalJob(terminal, {test_support::MaskgenPath(), "pic.gif"}, dir.path(), typed_ahead,
                     background, TerminalEnvironment());
}

// Takes the run through the two pauses before the listing to the one before run line 21.
// `echoed` is what the terminal showed before the program began.
void GoToFirstListingPause(PseudoTerminal& terminal, const std::string& echoed = "") {
  ASSERT_TRUE(terminal.WaitForNewPause()) << "no pause with the picture on view";
  ASSERT_TRUE(terminal.WaitForOutput(kAlternateScreen)) << "no picture drawn";
  EXPECT_EQ(terminal.output().substr(0, echoed.size()), echoed);
  EXPECT_EQ(terminal.output().find("Nb of lines"), std::string::npos)
      << "the listing began before the first pause";
  const termios mode = terminal.Mode();
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(mode.c_lflag & ISIG, 0u) << "Ctrl-C must still be a user break";
  AnswerPause(terminal, "#");
  ASSERT_TRUE(terminal.WaitForNewPause()) << "no pause with the marked background on view";
  EXPECT_EQ(terminal.output().find("Nb of lines"), std::string::npos)
      << "the listing began before the second pause";
  AnswerPause(terminal, "%");
  ASSERT_TRUE(terminal.WaitForNewPause()) << "no pause in the listing";
  ASSERT_TRUE(terminal.WaitForOutput(kLine20));
  ASSERT_TRUE(terminal.WaitForOutput(std::string(kLine20) + kPrompt20 + kAfterPrompt))
      << "no prompt";
}

// Which pauses wait depends on what the user can see. Where none does, the run is the
// unattended one: it ends without a key, gives the same listing and mask, and leaves what was
// typed ahead to the shell. The listing's pauses say what they wait for on the terminal the
// listing is on, through standard error when it goes there and through the controlling
// terminal when it does not, and erase it again; standard output gets the same bytes either
// way.
TEST(ProgramPauseTest, PausesWaitOnlyForWhatTheUserCanSee) {
  struct Case {
    const char* name;
    const char* term;
    const char* redirect;  // in the shell
    bool listing_in_file;  // the redirection sends the listing to list.txt
    int picture_pauses;
    int listing_pauses;
    bool prompts;  // on the terminal
  };
  const Case kCases[] = {
      {"listing to a file", "xterm-256color", "> list.txt", true, 0, 0, false},
      {"listing through a pipe", "xterm-256color", "| cat > list.txt", true, 0, 0, false},
      {"TERM=dumb", "dumb", "", false, 0, 2, true},
      {"a terminal the database does not know", "no-such-terminal", "", false, 0, 2, true},
      {"standard error to a file", "dumb", "2> err.txt", false, 0, 2, true},
      {"standard error to /dev/null", "dumb", "2>/dev/null", false, 0, 2, true},
      {"a terminal that shows the picture", "xterm-256color", "", false, 2, 2, true},
  };
  TempDir unattended;
  PreparePicture(unattended);
  const auto plain = test_support::RunMaskgen({"pic.gif"}, unattended.path());
  ASSERT_EQ(plain.exit_status, 0);
  EXPECT_EQ(plain.err, "");
  const std::string plain_mask = ReadFile(unattended / "pic.MSK");
  ASSERT_EQ(LineCount(plain_mask), 3u + kRuns);

  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    TempDir dir;
    PreparePicture(dir);
    const std::string redirect = c.redirect;
    std::vector<std::string> argv = {test_support::MaskgenPath(), "pic.gif"};
    if (!redirect.empty()) argv = {"/bin/sh", "-c", "\"$0\" pic.gif " + redirect, argv[0]};
    terminal.Type("keep\n");
    TerminalJob job(terminal, argv, dir.path(), 5, false, TerminalEnvironment(c.term));
    const int pauses = c.picture_pauses + c.listing_pauses;
    for (int i = 0; i < pauses; ++i) {
      ASSERT_TRUE(terminal.WaitForNewPause()) << "no pause " << i + 1;
      AnswerPause(terminal, "x");
    }

    TerminalJobReport report;
    ASSERT_TRUE(job.Finish(report, 20)) << "the run waits at a pause more";
    EXPECT_EQ(report.exit_status, 0);
    EXPECT_TRUE(report.mode_restored);
    EXPECT_EQ(report.pending_input, pauses == 0 ? 5 : 0);
    const std::string output = terminal.output();
    EXPECT_EQ(output.find(kAlternateScreen) != std::string::npos, c.picture_pauses > 0);
    const std::string shown =
        c.prompts ? test_support::ListingWithPrompts(plain.out, {kPrompt20, kPrompt40}) : plain.out;
    if (c.listing_in_file) {
      EXPECT_EQ(ReadFile(dir / "list.txt"), plain.out);
      EXPECT_EQ(output, "keep\n");
    } else if (c.picture_pauses == 0) {
      EXPECT_EQ(output, "keep\n" + shown);
    } else {
      ASSERT_GE(output.size(), shown.size());
      EXPECT_EQ(output.substr(output.size() - shown.size()), shown);
    }
    if (redirect.starts_with("2>")) {
      EXPECT_EQ(ReadFile(dir / "err.txt"), "");
    }
    EXPECT_EQ(ReadFile(dir / "pic.MSK"), plain_mask);
  }
}

TEST(ProgramPauseTest, EachPauseWaitsForANewKey) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  TempDir dir;
  PreparePicture(dir);
  terminal.Type("typed ahead\n");  // before the program starts: must end no pause
  TerminalJob job = StartMaskgen(terminal, dir, 12);

  GoToFirstListingPause(terminal, "typed ahead\n");
  // Had the typed-ahead keys ended a pause, the keys above would have taken the run past this.
  EXPECT_EQ(LineCount(terminal.output()), 1u + 20u) << terminal.output();
  AnswerPause(terminal, "&");
  ASSERT_TRUE(terminal.WaitForNewPause()) << "no pause before run line 41";
  ASSERT_TRUE(terminal.WaitForOutput(kLine40));
  EXPECT_EQ(LineCount(terminal.output()), 1u + 40u);
  AnswerPause(terminal, "@");

  TerminalJobReport report;
  ASSERT_TRUE(job.Finish(report));
  EXPECT_EQ(report.exit_status, 0);
  EXPECT_TRUE(report.mode_restored);
  EXPECT_EQ(report.pending_input, 0) << "the last key reached the shell";
  EXPECT_EQ(report.stops, 0);
  const std::string& output = terminal.output();
  EXPECT_EQ(LineCount(output), 1u + kRuns);
  EXPECT_EQ(output.find_first_of("#%&@"), std::string::npos) << "a key was echoed";
  const std::string mask = ReadFile(dir / "pic.MSK");
  EXPECT_EQ(mask.substr(0, 56), "// This Is the MAsk File of pic.gif\r\n// Nb of lines:45\r\n");
  EXPECT_EQ(LineCount(mask), 3u + kRuns);
}

// The job was stopped once, with the terminal in its own mode meanwhile, and ended with status
// 0, the terminal's mode put back and nothing typed left for the shell.
void ExpectOneStopThenACleanEnd(TerminalJob& job) {
  TerminalJobReport report;
  ASSERT_TRUE(job.Finish(report));
  EXPECT_EQ(report.exit_status, 0);
  EXPECT_EQ(report.stops, 1);
  EXPECT_TRUE(report.mode_restored_while_stopped);
  EXPECT_TRUE(report.mode_restored);
  EXPECT_EQ(report.pending_input, 0);
}

// Ctrl-Z in a pause stops the job with the terminal in its own mode; continued, the job takes
// the terminal again and goes on waiting in the same pause.
TEST(ProgramPauseTest, StopAndContinueInAPauseKeepsThePause) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  TempDir dir;
  PreparePicture(dir);
  TerminalJob job = StartMaskgen(terminal, dir, 0);
  GoToFirstListingPause(terminal);
  AnswerPause(terminal, "\x1a");  // the harness, as the shell, continues the job at once
  ASSERT_TRUE(terminal.WaitForNewPause()) << "the continued job does not wait in its pause";
  EXPECT_EQ(LineCount(terminal.output()), 1u + 20u) << "the stop ended the pause";
  EXPECT_TRUE(terminal.WaitForOutput(std::string(kPrompt20) + kAfterPrompt + kErasePrompt +
                                     kPrompt20 + kAfterPrompt))
      << "the prompt was not erased for the stop and shown again";
  AnswerPause(terminal, "&");
  ASSERT_TRUE(terminal.WaitForNewPause());
  ASSERT_TRUE(terminal.WaitForOutput(kLine40));
  AnswerPause(terminal, "@");

  ExpectOneStopThenACleanEnd(job);
  EXPECT_EQ(LineCount(terminal.output()), 1u + kRuns);
}

// A job stopped in a pause, then continued with `bg`, goes on behind the shell, which keeps the
// terminal: no pause of the rest of the run can be answered, and none waits. The run ends with
// no key typed, as the unattended run does, with its listing and mask. The stop comes as Ctrl-Z,
// or as SIGSTOP, which no handler sees.
TEST(ProgramPauseTest, StoppedInAPauseAndContinuedInTheBackgroundRunsToTheEnd) {
  struct Case {
    const char* name;
    const char* term;
    int answered;       // pauses answered before the stop
    int signal_number;  // 0: Ctrl-Z typed on the terminal
  };
  const Case kCases[] = {
      {"Ctrl-Z with the picture as read", "xterm-256color", 0, 0},
      {"Ctrl-Z with the background marked", "xterm-256color", 1, 0},
      {"SIGSTOP with the picture as read", "xterm-256color", 0, SIGSTOP},
      {"SIGSTOP in the listing", "dumb", 0, SIGSTOP},
  };
  TempDir unattended;
  PreparePicture(unattended);
  const auto plain = test_support::RunMaskgen({"pic.gif"}, unattended.path());
  ASSERT_EQ(plain.exit_status, 0);
  const std::string plain_mask = ReadFile(unattended / "pic.MSK");

  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    TempDir dir;
    PreparePicture(dir);
    WriteFile(dir / "pic.MSK", kOldMask);
    TerminalJob job(terminal, {test_support::MaskgenPath(), "pic.gif"}, dir.path(), 0, false,
                    TerminalEnvironment(c.term), /*continue_in_background=*/true);
    for (int i = 0; i < c.answered; ++i) {
      ASSERT_TRUE(terminal.WaitForNewPause()) << "no pause " << i + 1;
      AnswerPause(terminal, "#");
    }
    ASSERT_TRUE(terminal.WaitForNewPause()) << "no pause to stop in";
    if (c.signal_number == 0) {
      AnswerPause(terminal, "\x1a");
    } else {
      const pid_t program = ProgramWorkingIn(dir);
      ASSERT_GT(program, 0) << "the program was not found in /proc";
      ASSERT_EQ(kill(program, c.signal_number), 0);
    }

    TerminalJobReport report;
    ASSERT_TRUE(job.Finish(report, 20)) << "the job continued in the background waits for a key";
    EXPECT_EQ(report.exit_status, 0);
    // A job in the background that set the terminal's mode would have stopped again (SIGTTOU).
    EXPECT_EQ(report.stops, 1);
    // Ctrl-Z hands the terminal back in its own mode; after SIGSTOP, putting the mode back is
    // left to the shell, which has the terminal.
    if (c.signal_number == 0) {
      EXPECT_TRUE(report.mode_restored);
    }
    EXPECT_EQ(report.pending_input, 0);
    // The listing's first pause waited, with its prompt, in the listing's case alone.
    const std::string shown = std::string_view(c.term) == "dumb"
                                  ? test_support::ListingWithPrompts(plain.out, {kPrompt20})
                                  : plain.out;
    const std::string& output = terminal.output();
    ASSERT_GE(output.size(), shown.size());
    EXPECT_EQ(output.substr(output.size() - shown.size()), shown);
    EXPECT_EQ(ReadFile(dir / "pic.MSK"), plain_mask);
  }
}

// A job may be handed SIGCONT blocked (some shells and job runners start their jobs so, and
// the mask is inherited): the pause still lets it in while it waits, so a job stopped in the
// listing's pause and continued in the background finds that no key can come and runs to the
// end, as with SIGCONT open.
TEST(ProgramPauseTest, ContinuedInTheBackgroundWithContinueBlockedAtTheStart) {
  TempDir unattended;
  PreparePicture(unattended);
  const auto plain = test_support::RunMaskgen({"pic.gif"}, unattended.path());
  ASSERT_EQ(plain.exit_status, 0);
  const std::string plain_mask = ReadFile(unattended / "pic.MSK");
  for (const int signal_number : {0, SIGSTOP}) {
    SCOPED_TRACE(signal_number == 0 ? "Ctrl-Z" : "SIGSTOP");
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    TempDir dir;
    PreparePicture(dir);
    // The job's session, and the job, are forked from this thread with its mask.
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGCONT);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
    TerminalJob job(terminal, {test_support::MaskgenPath(), "pic.gif"}, dir.path(), 0, false,
                    TerminalEnvironment("dumb"), /*continue_in_background=*/true);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
    ASSERT_TRUE(terminal.WaitForNewPause()) << "no pause in the listing";
    ASSERT_TRUE(terminal.WaitForOutput(std::string(kLine20) + kPrompt20)) << "no prompt";
    if (signal_number == 0) {
      AnswerPause(terminal, "\x1a");
    } else {
      const pid_t program = ProgramWorkingIn(dir);
      ASSERT_GT(program, 0) << "the program was not found in /proc";
      ASSERT_EQ(kill(program, signal_number), 0);
    }
    TerminalJobReport report;
    ASSERT_TRUE(job.Finish(report, 20)) << "the pause did not wake when the job was continued";
    EXPECT_EQ(report.exit_status, 0);
    EXPECT_EQ(report.stops, 1);
    const std::string shown = test_support::ListingWithPrompts(plain.out, {kPrompt20});
    const std::string& output = terminal.output();
    ASSERT_GE(output.size(), shown.size());
    EXPECT_EQ(output.substr(output.size() - shown.size()), shown);
    EXPECT_EQ(ReadFile(dir / "pic.MSK"), plain_mask);
  }
}

TEST(ProgramPauseTest, BreakOrSignalDuringAPauseEndsTheRunCleanly) {
  struct Case {
    const char* name;
    int signal_number;  // 0: Ctrl-C typed on the terminal
    int status;
  };
  const Case kCases[] = {
      {"Ctrl-C typed", 0, 255},
      {"SIGINT", SIGINT, 255},
      {"SIGTERM", SIGTERM, 128 + SIGTERM},
      {"SIGHUP", SIGHUP, 128 + SIGHUP},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    TempDir dir;
    PreparePicture(dir);
    WriteFile(dir / "pic.MSK", kOldMask);
    TerminalJob job = StartMaskgen(terminal, dir, 0);
    GoToFirstListingPause(terminal);
    const pid_t program = ProgramWorkingIn(dir);
    ASSERT_GT(program, 0) << "the program was not found in /proc";
    const std::string before = terminal.output();
    if (c.signal_number == 0) {
      terminal.Type("\x03");
    } else {
      ASSERT_EQ(kill(program, c.signal_number), 0);
    }

    TerminalJobReport report;
    ASSERT_TRUE(job.Finish(report));
    EXPECT_EQ(report.exit_status, c.status);
    EXPECT_TRUE(report.mode_restored);
    EXPECT_EQ(report.pending_input, 0);
    EXPECT_EQ(terminal.output(), before + kErasePrompt)
        << "something but the prompt's erasure was written after the break";
    EXPECT_EQ(ReadFile(dir / "pic.MSK"), kOldMask);
    EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"pic.MSK", "pic.gif"}))
        << "the temporary mask file was left";
  }
}

// With no word there is no picture to show and no pause: at the terminal, where a display
// could be chosen, the run is the missing-parameter line and status 1 all the same.
TEST(ProgramPauseTest, NoWordAtTheTerminalIsTheMissingParameterLine) {
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "a background job" : "a foreground job");
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    TempDir dir;
    terminal.Type("keep\n");
    TerminalJob job(terminal, {test_support::MaskgenPath()}, dir.path(), 5, background,
                    TerminalEnvironment());
    TerminalJobReport report;
    ASSERT_TRUE(job.Finish(report, 20));
    EXPECT_EQ(report.exit_status, 1);
    EXPECT_EQ(report.stops, 0);
    EXPECT_TRUE(report.mode_restored);
    EXPECT_EQ(report.pending_input, 5) << "the run took what was typed for the shell";
    EXPECT_EQ(terminal.output(),
              "keep\nError! No parameters on command line\r\n"
              "maskgen: missing PICTURE (maskgen --help for help)\n");
    EXPECT_TRUE(DirectoryEntries(dir.path()).empty());
  }
}

TEST(ProgramPauseTest, BackgroundJobNeverWaitsAndLeavesTheShellsInput) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  TempDir dir;
  PreparePicture(dir);
  terminal.Type("keep\n");
  TerminalJob job = StartMaskgen(terminal, dir, 5, /*background=*/true);
  TerminalJobReport report;
  ASSERT_TRUE(job.Finish(report));
  EXPECT_EQ(report.exit_status, 0);
  EXPECT_EQ(report.stops, 0);
  EXPECT_TRUE(report.mode_restored);
  EXPECT_EQ(report.pending_input, 5) << "a background job took the terminal's input";
  EXPECT_EQ(LineCount(terminal.output()), 1u + kRuns);
  EXPECT_EQ(LineCount(ReadFile(dir / "pic.MSK")), 3u + kRuns);
}

}  // namespace

namespace {

// Ctrl-Z with the picture drawn in the terminal: while the job is stopped the shell's screen
// is back, the cursor shown and the terminal in its own mode; the continued job takes the
// alternate screen again and draws the picture anew, then goes on waiting.
TEST(ProgramPauseTest, StopWithThePictureInTheTerminalGivesTheScreenBack) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  TempDir dir;
  test_support::WriteGif(dir / "pic.gif", test_support::DottedPicture(5));
  TerminalJob job(
      terminal, {test_support::MaskgenPath(), "pic.gif"}, dir.path(), 0, false,
      {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "COLORTERM", "TERM=xterm-256color"});
  constexpr const char* kBlock = "\xe2\x96\x80";
  ASSERT_TRUE(terminal.WaitForNewPause()) << "no pause with the picture on view";
  ASSERT_TRUE(terminal.WaitForOutput(kBlock)) << "the picture is not drawn in the terminal";
  const std::size_t before = terminal.output().size();
  AnswerPause(terminal, "\x1a");  // the harness, as the shell, continues the job at once
  ASSERT_TRUE(terminal.WaitForNewPause()) << "the continued job does not wait in its pause";
  std::string after;
  for (int tries = 0; tries < 200; ++tries) {
    after = terminal.output().substr(before);
    const std::size_t enter = after.find("\x1b[?1049h");
    if (enter != std::string::npos && after.find(kBlock, enter) != std::string::npos) break;
    usleep(20000);
  }
  const std::size_t leave = after.find("\x1b[?25h\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos) << "the alternate screen was not left for the stop";
  const std::size_t enter = after.find("\x1b[?1049h\x1b[?25l", leave);
  ASSERT_NE(enter, std::string::npos) << "the alternate screen was not taken again";
  EXPECT_NE(after.find(kBlock, enter), std::string::npos) << "the picture was not drawn again";

  AnswerPause(terminal, "x");
  ASSERT_TRUE(terminal.WaitForNewPause()) << "no pause with the marked background on view";
  AnswerPause(terminal, "y");
  ExpectOneStopThenACleanEnd(job);
  EXPECT_EQ(LineCount(ReadFile(dir / "pic.MSK")), 3u + 5u);
}

}  // namespace
