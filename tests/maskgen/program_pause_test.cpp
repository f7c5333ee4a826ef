// The built program's pauses on a pseudo-terminal, run the way a shell runs a job: the picture
// pauses wait only while the picture is drawn in the terminal and the listing's only when the
// listing goes to the terminal, and a run in which none waits is an unattended run; keys typed
// before a pause do not end it and a new key does; the listing stops before its 21st and 41st
// run lines; a break or a signal during a pause ends the run with the terminal's mode put back
// and the temporary mask file gone; nothing typed is left for the shell; a background job
// never waits.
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

#include "support/program_run.h"
#include "support/run_pty.h"
#include "support/temp_dir.h"

namespace {

using test_support::DirectoryEntries;
using test_support::LineCount;
using test_support::PseudoTerminal;
using test_support::ReadFile;
using test_support::TempDir;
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

// The prompts of the listing's pauses on standard error, and what erases each.
constexpr const char* kPrompt20 = test_support::kPromptAt20Of45;
constexpr const char* kPrompt40 = test_support::kPromptAt40Of45;
constexpr const char* kErasePrompt = "\r\x1b[K";

void PreparePicture(const TempDir& dir) {
  test_support::WriteGif(dir / "pic.gif", test_support::DottedPicture(kRuns));
}

// No window can open; TERM names a terminal that the terminal database knows, so the picture
// is drawn in the terminal when standard output is one.
std::vector<std::string> TerminalEnvironment(const std::string& term = "xterm-256color") {
  std::vector<std::string> environment = test_support::QuietDisplayEnvironment();
  environment.push_back("TERM=" + term);
  return environment;
}

TerminalJob StartMaskgen(PseudoTerminal& terminal, const TempDir& dir, int typed_ahead,
                         bool background = false) {
  return TerminalJob(terminal, {test_support::MaskgenPath(), "pic.gif"}, dir.path(), typed_ahead,
                     background, TerminalEnvironment());
}

// Ends the pause the program is in with a key of its own, once that pause has begun.
void AnswerPause(PseudoTerminal& terminal, const char* key) {
  terminal.MarkPause();
  terminal.Type(key);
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
  ASSERT_TRUE(terminal.WaitForOutput(std::string(kLine20) + kPrompt20)) << "no prompt";
}

// Which pauses wait depends on what the user can see. Where none does, the run is the
// unattended one: it ends without a key, gives the same listing and mask, and leaves what was
// typed ahead to the shell. The listing's pauses say what they wait for on standard error
// when that is the terminal, and erase it again; standard output gets the same bytes either
// way.
TEST(ProgramPauseTest, PausesWaitOnlyForWhatTheUserCanSee) {
  struct Case {
    const char* name;
    const char* term;
    const char* redirect;  // in the shell
    bool listing_in_file;  // the redirection sends the listing to list.txt
    int picture_pauses;
    int listing_pauses;
    bool prompts;  // on the terminal, from standard error
  };
  const Case kCases[] = {
      {"listing to a file", "xterm-256color", "> list.txt", true, 0, 0, false},
      {"listing through a pipe", "xterm-256color", "| cat > list.txt", true, 0, 0, false},
      {"TERM=dumb", "dumb", "", false, 0, 2, true},
      {"a terminal the database does not know", "no-such-terminal", "", false, 0, 2, true},
      {"standard error to a file", "dumb", "2> err.txt", false, 0, 2, false},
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
  EXPECT_TRUE(terminal.WaitForOutput(std::string(kPrompt20) + kErasePrompt + kPrompt20))
      << "the prompt was not erased for the stop and shown again";
  AnswerPause(terminal, "&");
  ASSERT_TRUE(terminal.WaitForNewPause());
  ASSERT_TRUE(terminal.WaitForOutput(kLine40));
  AnswerPause(terminal, "@");

  ExpectOneStopThenACleanEnd(job);
  EXPECT_EQ(LineCount(terminal.output()), 1u + kRuns);
}

// The program whose working directory is `dir`, found in /proc, or -1.
pid_t ProgramWorkingIn(const TempDir& dir) {
  char wanted[PATH_MAX];
  if (realpath(dir.path().c_str(), wanted) == nullptr) return -1;
  for (const auto& entry : DirectoryEntries("/proc")) {
    if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
    char cwd[PATH_MAX];
    const std::string link = "/proc/" + entry + "/cwd";
    const ssize_t size = readlink(link.c_str(), cwd, sizeof cwd - 1);
    if (size <= 0) continue;
    cwd[size] = '\0';
    char exe[PATH_MAX];
    const std::string exe_link = "/proc/" + entry + "/exe";
    const ssize_t exe_size = readlink(exe_link.c_str(), exe, sizeof exe - 1);
    if (exe_size <= 0) continue;
    exe[exe_size] = '\0';
    const std::string exe_name(exe);
    if (std::string(cwd) == wanted && exe_name.size() >= 8 &&
        exe_name.compare(exe_name.size() - 8, 8, "/maskgen") == 0) {
      return static_cast<pid_t>(std::stol(entry));
    }
  }
  return -1;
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

// q or Q at a pause of the listing: the rest of it at once, the mask written, status 0. Any
// other key keeps the pauses coming. The picture has 65 runs: pauses after 20, 40 and 60.
TEST(ProgramPauseTest, QAtAListingPauseGivesTheRestWithoutPauses) {
  constexpr int kMoreRuns = 65;
  const std::string prompts[] = {
      "-- 20 of 65 runs: a key for the next 20, q for the rest without pauses --",
      "-- 40 of 65 runs: a key for the next 20, q for the rest without pauses --",
      "-- 60 of 65 runs: a key for the next 5, q for the rest without pauses --"};
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // one for each pause that comes
  };
  const Case kCases[] = {
      {"q at the first pause", {"q"}},         {"Q at the second", {"x", "Q"}},
      {"q at the last", {"x", "\x1b[A", "q"}},  // an arrow key, then q
      {"other keys", {"\x1bQ", "w", "x"}},      // Alt-Q is ESC Q: not q
      {"q typed ahead only", {"y", "y", "y"}},  // see below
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
    TerminalJob job(terminal, {test_support::MaskgenPath(), "pic.gif"}, dir.path(),
                    typed_ahead ? 2 : 0, false, TerminalEnvironment("dumb"));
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
    EXPECT_EQ(terminal.output(), (typed_ahead ? "q\n" : "") +
                                     test_support::ListingWithPrompts(plain.out, shown_prompts));
    EXPECT_EQ(ReadFile(dir / "pic.MSK"), plain_mask);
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
    EXPECT_EQ(terminal.output(), "keep\nError! No parameters on command line\r\n");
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

namespace {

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
