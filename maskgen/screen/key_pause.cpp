#include "maskgen/screen/key_pause.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "maskgen/code_sites.h"
#include "maskgen/error_line.h"
#include "maskgen/failure_stop.h"
#include "maskgen/screen/console.h"
#include "maskgen/screen/frame.h"
#include "maskgen/signals.h"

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

PauseState pause_state;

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
  WriteErrorLine("the run was ended by closing the window; no mask file was written");
  UserBreak();
}

// Keys pressed in the display before the pause count as typed ahead, like the terminal's.
void DiscardDisplayEvents() {
  Display& display = CurrentDisplay();
  if (!display.HasEvents()) return;
  for (;;) {
    const DisplayEvent event = display.PollEvent();
    if (event == DisplayEvent::None) return;
    if (event == DisplayEvent::Close) EndAsDisplayClosed();
  }
}

void WaitForNewKey() {
  Display& display = CurrentDisplay();
  const bool ask_display = display.HasEvents();
  pollfd input{STDIN_FILENO, POLLIN, 0};
  for (;;) {
    const int ready = poll(&input, 1, ask_display ? kDisplayPollMilliseconds : -1);
    if (ready > 0) return;  // a byte to read, or a terminal that hung up: either way, go on
    if (ready < 0 && errno != EINTR) return;
    // Continued in the background, however the job was stopped and wherever in this loop: no
    // key can come any more.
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

bool KeyWaiting() {
  if (!PausesAreInteractive()) return false;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0;
}

void WaitKey() {
  if (pause_state.hook != nullptr) {
    StandardOutput().Flush(kSiteFlushBeforePause);
    pause_state.hook();
    return;
  }
  if (!PausesAreInteractive()) return;
  StandardOutput().Flush(kSiteFlushBeforePause);

  termios own_mode;
  if (tcgetattr(STDIN_FILENO, &own_mode) != 0) return;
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
  // The mode is switched at once (waiting for the output to drain could hang on a terminal
  // stopped with Ctrl-S), then everything typed so far is discarded: only a new key ends the
  // pause.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &pause_mode) == 0) {
    tcflush(STDIN_FILENO, TCIFLUSH);
    DiscardDisplayEvents();
    WaitForNewKey();
  }
  pause_state.in_pause.store(false);
  // A job in the background may not touch the terminal; the exit puts the mode back if the
  // job has the terminal again by then.
  if (InForeground()) PutOwnModeBack();
}

void RestoreTerminal() {
  if (!InForeground()) return;  // the terminal belongs to someone else now; touching it stops us
  PutOwnModeBack();
  if (pause_state.used_terminal.load()) tcflush(STDIN_FILENO, TCIFLUSH);
}

void SuspendPauseMode() {
  if (InForeground()) PutOwnModeBack();
}

void ResumePauseMode() {
  if (!pause_state.in_pause.load() || !InForeground()) return;
  pause_state.mode_changed.store(true);
  tcsetattr(STDIN_FILENO, TCSANOW, &pause_state.pause_mode);
}

bool ListingPausesCanWait() {
  return pause_state.hook != nullptr || (isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0);
}

void WaitKeyOnPicture() {
  if (CurrentDisplay().PictureOnView()) WaitKey();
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
}

}  // namespace maskgen
