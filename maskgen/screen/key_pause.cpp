#include "maskgen/screen/key_pause.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "maskgen/process/code_sites.h"
#include "maskgen/process/error_line.h"
#include "maskgen/process/failure_stop.h"
#include "maskgen/process/signals.h"
#include "maskgen/process/text_file.h"
#include "maskgen/process/write_whole.h"
#include "maskgen/screen/window_note.h"

namespace maskgen {
namespace {

// How often a pause looks at a display that reports events while no byte arrives.
constexpr int kDisplayPollMilliseconds = 15;

struct PauseState {
  termios own_mode{};                     // the terminal's mode when the pause began
  termios pause_mode{};                   // the mode the pause waits in
  std::atomic<bool> mode_changed{false};  // pause_mode may be on the terminal now
  std::atomic<bool> in_pause{false};
  std::atomic<bool> used_terminal{false};  // some pause has waited on the terminal
  PauseHook hook = nullptr;
};

// Module state: the signal handlers and the exit cleanup put the terminal's mode back.
PauseState pause_state;

// The prompt of the pause of the listing under way, kept where a signal handler can write it
// again or erase it, and the terminal it goes to.
struct PromptState {
  char text[160] = {};
  std::atomic<std::size_t> size{0};  // 0: no prompt for this pause
  std::atomic<bool> shown{false};
  std::atomic<int> terminal{-1};
};

// Module state: the signal handlers and the exit cleanup erase the prompt.
PromptState prompt_state;

// The prompt is followed by a carriage return, so the cursor waits on its first character.
// A terminal narrowed during the pause wraps the prompt over several rows and keeps the cursor
// on that character, so erasing from there to the end of the screen takes every row of it,
// and on a terminal that cuts long rows instead the one row left.
constexpr char kPromptEnd = '\r';
constexpr char kErasePrompt[] = "\r\x1b[J";

// Async-signal-safe, as the two below.
void ShowPrompt() {
  const std::size_t size = prompt_state.size.load();
  if (size == 0 || prompt_state.shown.exchange(true)) return;
  WriteWhole(prompt_state.terminal.load(), prompt_state.text, size);
}

void ErasePrompt() {
  if (prompt_state.shown.exchange(false)) {
    WriteWhole(prompt_state.terminal.load(), kErasePrompt, sizeof kErasePrompt - 1);
  }
}

int TerminalColumns(int fd) {
  winsize size{};
  return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool SameTerminal(int fd, int other) {
  struct stat one;
  struct stat two;
  return isatty(fd) != 0 && fstat(fd, &one) == 0 && fstat(other, &two) == 0 &&
         S_ISCHR(one.st_mode) && S_ISCHR(two.st_mode) && one.st_rdev == two.st_rdev;
}

// Where the prompt of a listing's pause goes: to the terminal the listing is on, so that a
// pause never waits unseen. That is standard error when it is that terminal; otherwise (2> a
// file, /dev/null) the controlling terminal, which a waiting pause has, opened once for the
// run. -1 when it cannot be opened.
int PromptTerminal() {
  if (SameTerminal(STDERR_FILENO, STDOUT_FILENO)) return STDERR_FILENO;
  static const int controlling = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  return controlling;
}

bool InForeground() {
  return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

void PutOwnModeBack() {
  if (pause_state.mode_changed.exchange(false)) {
    tcsetattr(STDIN_FILENO, TCSANOW, &pause_state.own_mode);
  }
}

// Closing the window is the user's break; unlike Ctrl-C, it may well have been meant only to
// close the picture, so the user is told what came of it.
[[noreturn]] void EndAsDisplayClosed() {
  EraseWindowNote();
  WriteErrorLine("the run was ended by closing the window; no mask file was written");
  UserBreak();
}

// Keys pressed in the display before the pause count as typed ahead, like the terminal's.
void DiscardDisplayEvents(Display& display) {
  if (!display.PictureOnView()) return;
  for (;;) {
    const DisplayEvent event = display.PollEvent();
    if (event == DisplayEvent::None) return;
    if (event == DisplayEvent::Close) EndAsDisplayClosed();
  }
}

constexpr int kNoKey = -1;

// The first byte of the key that ended the pause, read in the pause's own mode, where a byte
// waiting can be read at once; kNoKey when the terminal has none for us.
int ReadKey() {
  if (!InForeground()) return kNoKey;  // a background job that reads the terminal is stopped
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) <= 0 || (input.revents & POLLIN) == 0) return kNoKey;
  unsigned char byte = 0;
  return read(STDIN_FILENO, &byte, 1) == 1 ? byte : kNoKey;
}

// SIGCONT held back from the moment a wait asks whether the job has the terminal until the
// wait itself begins, which lets it in: a job stopped and continued in the background in
// between still wakes the wait, which then finds that no key can come.
class ContinueHeldOutsideTheWait {
 public:
  ContinueHeldOutsideTheWait() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &held, &outside_);
    during_ = outside_;
    sigdelset(&during_, SIGCONT);
  }
  ~ContinueHeldOutsideTheWait() { pthread_sigmask(SIG_SETMASK, &outside_, nullptr); }
  ContinueHeldOutsideTheWait(const ContinueHeldOutsideTheWait&) = delete;
  ContinueHeldOutsideTheWait& operator=(const ContinueHeldOutsideTheWait&) = delete;

  const sigset_t* during() const { return &during_; }

 private:
  sigset_t outside_;
  sigset_t during_;
};

void WaitForNewKey(Display& display) {
  const bool ask_display = display.PictureOnView();
  pollfd input{STDIN_FILENO, POLLIN, 0};
  const timespec display_poll{0, kDisplayPollMilliseconds * 1000000L};
  const ContinueHeldOutsideTheWait held;
  for (;;) {
    // Continued in the background, however the job was stopped and wherever in this loop: no
    // key can come any more.
    if (!InForeground()) return;
    const int ready = ppoll(&input, 1, ask_display ? &display_poll : nullptr, held.during());
    if (ready > 0) return;  // a byte to read, or a terminal that hung up: either way, go on
    if (ready < 0 && errno != EINTR) return;
    if (!InForeground()) return;
    if (ask_display) {
      const DisplayEvent event = display.PollEvent();
      if (event == DisplayEvent::Key) return;
      if (event == DisplayEvent::Close) EndAsDisplayClosed();
    }
  }
}

}  // namespace

bool PausesAreInteractive() {
  return isatty(STDIN_FILENO) != 0 && InForeground();
}

namespace {

// The pause itself, for WaitKey and the listing's: the byte read when `read_key`, or kNoKey.
int Pause(Display& display, bool read_key) {
  termios own_mode;
  if (tcgetattr(STDIN_FILENO, &own_mode) != 0) return kNoKey;
  termios pause_mode = own_mode;
  pause_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  pause_mode.c_lflag |= ISIG;
  pause_mode.c_cc[VMIN] = 1;
  pause_mode.c_cc[VTIME] = 0;
  pause_state.own_mode = own_mode;
  pause_state.pause_mode = pause_mode;
  AddExitCleanup(&RestoreTerminal);
  pause_state.used_terminal.store(true);
  // Marked before the switch, so that a signal arriving in between still restores the mode.
  pause_state.mode_changed.store(true);
  pause_state.in_pause.store(true);
  int key = kNoKey;
  // Everything typed so far is discarded, then the mode is switched at once (waiting for the
  // output to drain could hang on a terminal stopped with Ctrl-S): only a new key ends the
  // pause, and a key typed once the mode shows is always a new one, as none is discarded
  // after the switch.
  tcflush(STDIN_FILENO, TCIFLUSH);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &pause_mode) == 0) {
    DiscardDisplayEvents(display);
    ShowPrompt();
    WaitForNewKey(display);
    ErasePrompt();
    if (read_key) key = ReadKey();
  }
  pause_state.in_pause.store(false);
  // A job in the background may not touch the terminal; the exit puts the mode back if the
  // job has the terminal again by then.
  if (InForeground()) PutOwnModeBack();
  return key;
}

}  // namespace

void WaitKey(Display& display) {
  if (pause_state.hook != nullptr) {
    StandardOutput().Flush(kSiteFlushBeforePause);
    pause_state.hook();
    return;
  }
  if (!PausesAreInteractive()) return;
  StandardOutput().Flush(kSiteFlushBeforePause);
  Pause(display, false);
}

std::string ListingPrompt(std::uint32_t listed, std::uint32_t next, std::uint32_t total,
                          int columns) {
  const std::string place = "-- " + std::to_string(listed) + " of " + std::to_string(total);
  std::string prompt =
      place + " runs: a key for the next " + std::to_string(next) + ", q to stop listing --";
  if (columns <= 0 || static_cast<int>(prompt.size()) < columns) return prompt;
  prompt = place + ": a key for " + std::to_string(next) + " more, q to stop --";
  // The last column stays free: a terminal that wraps at once on a full row would put the
  // carriage return after it on the row below.
  prompt.resize(std::min(prompt.size(), static_cast<std::size_t>(std::max(columns - 1, 0))));
  return prompt;
}

ListingKey WaitKeyInListing(Display& display, std::uint32_t listed, std::uint32_t next,
                            std::uint32_t total) {
  if (pause_state.hook != nullptr || !PausesAreInteractive()) {
    WaitKey(display);
    return ListingKey::Next;
  }
  StandardOutput().Flush(kSiteFlushBeforePause);
  const int terminal = PromptTerminal();
  if (terminal >= 0) {
    std::string prompt = ListingPrompt(listed, next, total, TerminalColumns(terminal));
    prompt.resize(std::min(prompt.size(), sizeof prompt_state.text - 1));
    prompt += kPromptEnd;
    std::memcpy(prompt_state.text, prompt.data(), prompt.size());
    prompt_state.terminal.store(terminal);
    prompt_state.size.store(prompt.size());
  }
  const int key = Pause(display, true);
  prompt_state.size.store(0);  // each pause has a prompt of its own
  return key == 'q' || key == 'Q' ? ListingKey::Stop : ListingKey::Next;
}

void RestoreTerminal() {
  if (!InForeground()) return;  // the terminal belongs to someone else now; touching it stops us
  ErasePrompt();
  PutOwnModeBack();
  if (pause_state.used_terminal.load()) tcflush(STDIN_FILENO, TCIFLUSH);
}

void SuspendPauseMode() {
  if (!InForeground()) return;
  ErasePrompt();
  PutOwnModeBack();
}

void ResumePauseMode() {
  if (!pause_state.in_pause.load() || !InForeground()) return;
  pause_state.mode_changed.store(true);
  tcsetattr(STDIN_FILENO, TCSANOW, &pause_state.pause_mode);
  ShowPrompt();
}

bool ListingPausesCanWait() {
  return pause_state.hook != nullptr || (isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0);
}

void WaitKeyOnPicture(Display& display) {
  if (!display.PictureOnView()) return;
  // The terminal is told only of a pause that waits for the user there.
  const std::optional<TerminalNote> note = display.NoteForTerminal();
  const bool noted = note && pause_state.hook == nullptr && PausesAreInteractive();
  if (noted) {
    StandardOutput().Flush(kSiteFlushBeforePause);
    ShowWindowNote(note->title, NextStepWords(note->step));
  }
  WaitKey(display);
  if (noted) EraseWindowNote();
}

void SetPauseHook(PauseHook hook) {
  pause_state.hook = hook;
}

void ResetKeyPause() {
  RemoveExitCleanup(&RestoreTerminal);
  pause_state.mode_changed.store(false);
  pause_state.in_pause.store(false);
  pause_state.used_terminal.store(false);
  pause_state.hook = nullptr;
  prompt_state.size.store(0);
  prompt_state.shown.store(false);
  prompt_state.terminal.store(-1);
}

}  // namespace maskgen
