#include "maskgen/screen/key_pause.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "maskgen/frame/frame.h"
#include "maskgen/process/text_file.h"
#include "maskgen/screen/display.h"
#include "maskgen/screen/screen.h"
#include "support/run_pty.h"

namespace maskgen {
namespace {

using test_support::PseudoTerminal;

// The display of the pauses that ask none for keys.
maskgen::NullDisplay no_display;

// Waits, in the child, until what the test typed ahead has reached the terminal.
void AwaitTypedAhead(int bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int pending = 0;
  while (ioctl(STDIN_FILENO, FIONREAD, &pending) == 0 && pending < bytes &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// True when a pause is interactive and at least one key press waits to be read on the
// terminal; reads nothing.
bool KeyWaiting() {
  if (!PausesAreInteractive()) return false;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0;
}

void Say(const std::string& line) {
  StandardOutput().Write(line + "\r\n", {0, 0});
}

// The prompt takes one row when it is written, and says that q stops the listing.
TEST(KeyPauseTest, TheListingPromptFitsOneRow) {
  const std::string full = "-- 20 of 608 runs: a key for the next 20, q to stop listing --";
  const std::string shorter = "-- 20 of 608: a key for 20 more, q to stop --";
  const struct {
    const char* name;
    std::uint32_t listed, next, total;
    int columns;
    std::string want;
  } kCases[] = {
      {"a width not known", 20, 20, 608, 0, full},
      {"80 columns", 20, 20, 608, 80, full},
      {"one column more than the prompt", 20, 20, 608, 63, full},
      {"as wide as the prompt: the row would be full", 20, 20, 608, 62, shorter},
      {"the last pause, fewer to come", 600, 8, 608, 0,
       "-- 600 of 608 runs: a key for the next 8, q to stop listing --"},
      {"narrower than the shorter prompt", 20, 20, 608, 20, shorter.substr(0, 19)},
      {"one column", 20, 20, 608, 1, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ListingPrompt(c.listed, c.next, c.total, c.columns), c.want);
  }
}

// Where nobody can answer, the pauses are not interactive and return at once (a pause that
// waited would hold the child until the test's time limit).
TEST(KeyPauseTest, ReturnsAtOnceWhenNoOneCanAnswer) {
  const auto pause_twice = [] {
    const bool interactive = PausesAreInteractive();
    WaitKey(no_display);
    WaitKey(no_display);
    return interactive ? 1 : 0;
  };
  struct Case {
    const char* name;
    const char* input;
  };
  const Case kCases[] = {{"/dev/null", "/dev/null"}, {"a regular file", "/etc/passwd"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const pid_t child = fork();
    if (child == 0) {
      const int in = open(c.input, O_RDONLY);
      if (in < 0 || dup2(in, STDIN_FILENO) < 0) _exit(2);
      _exit(pause_twice());
    }
    EXPECT_EQ(test_support::WaitForExit(child), 0);
  }
  {
    SCOPED_TRACE("a pipe");
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    if (child == 0) {
      dup2(pipe_ends[0], STDIN_FILENO);
      _exit(pause_twice());
    }
    ASSERT_EQ(write(pipe_ends[1], "typed", 5), 5);  // input waiting in the pipe changes nothing
    EXPECT_EQ(test_support::WaitForExit(child), 0);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
  }
  {
    SCOPED_TRACE("a background job on a terminal");
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    const pid_t session = terminal.Start([&] {
      const pid_t job = fork();
      if (job == 0) {
        setpgid(0, 0);  // not the terminal's foreground group; touching the terminal stops it
        _exit(pause_twice());
      }
      return test_support::WaitForExit(job);
    });
    EXPECT_EQ(terminal.Wait(session), 0);
  }
}

// Keys typed before a pause do not end it; a new key does and stays unread; the mode is put
// back; the next pause throws that key away and needs a key of its own.
TEST(KeyPauseTest, WaitsForANewKeyOnTheTerminal) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  const termios own_mode = terminal.Mode();
  terminal.Type("early\n");
  const pid_t child = terminal.Start([] {
    AwaitTypedAhead(6);
    termios before{};
    tcgetattr(STDIN_FILENO, &before);
    int faults = PausesAreInteractive() ? 0 : 1;
    Say("pause 1");
    WaitKey(no_display);
    termios after{};
    tcgetattr(STDIN_FILENO, &after);
    if (!KeyWaiting()) faults |= 2;
    if (after.c_lflag != before.c_lflag) faults |= 4;
    Say("pause 2");
    WaitKey(no_display);
    if (!KeyWaiting()) faults |= 8;
    Say("done");
    return faults;
  });
  ASSERT_TRUE(terminal.WaitForNewPause());
  ASSERT_TRUE(terminal.WaitForOutput("pause 1"));
  const termios pause_mode = terminal.Mode();
  EXPECT_EQ(pause_mode.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(pause_mode.c_lflag & ISIG, 0u) << "Ctrl-C must still be a user break";
  terminal.MarkPause();
  terminal.Type("k");
  ASSERT_TRUE(terminal.WaitForNewPause());
  ASSERT_TRUE(terminal.WaitForOutput("pause 2"));
  EXPECT_EQ(terminal.output().find("done"), std::string::npos)
      << "the key that ended the first pause ended the second too";
  terminal.MarkPause();
  terminal.Type("j");
  EXPECT_EQ(terminal.Wait(child), 0);
  EXPECT_EQ(terminal.output().find("k"), std::string::npos) << "a key typed in a pause is echoed";
  EXPECT_EQ(terminal.Mode().c_lflag, own_mode.c_lflag);
}

// A display that reports events: keys pressed there before the pause are discarded, a new one
// ends it; closing the display is a user break that says so on standard error and still puts
// the terminal's mode back.
class ScriptedDisplay final : public Display {
 public:
  explicit ScriptedDisplay(std::vector<DisplayEvent> events) : events_(std::move(events)) {}
  void ShowMode(bool) override {}
  void ShowFrame(const std::uint8_t*, const std::uint8_t*) override {}
  DisplayEvent PollEvent() override {
    return asked_ < events_.size() ? events_[asked_++] : DisplayEvent::None;
  }
  bool PictureOnView() const override { return true; }
  void ShowNextStep(NextStep) override {}
  std::size_t asked() const { return asked_; }

 private:
  std::vector<DisplayEvent> events_;
  std::size_t asked_ = 0;
};

TEST(KeyPauseTest, AsksADisplayThatReportsEvents) {
  using E = DisplayEvent;
  struct Case {
    const char* name;
    std::vector<DisplayEvent> events;
    int want_status;
  };
  const Case kCases[] = {
      {"a key typed ahead, then a new key", {E::Key, E::Key, E::None, E::None, E::None, E::Key}, 0},
      {"the display closed", {E::None, E::None, E::Close}, 255},
      {"the display closed before the pause", {E::Key, E::Close}, 255},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    const termios own_mode = terminal.Mode();
    const pid_t child = terminal.Start([&] {
      ScriptedDisplay display(c.events);
      WaitKey(display);
      return display.asked() == c.events.size() ? 0 : 1;
    });
    EXPECT_EQ(terminal.Wait(child), c.want_status);
    EXPECT_EQ(terminal.Mode().c_lflag, own_mode.c_lflag);
    EXPECT_EQ(terminal.output(),
              c.want_status == 0
                  ? ""
                  : "maskgen: the run was ended by closing the window; no mask file was written\n");
  }
}

}  // namespace
}  // namespace maskgen
