#include "maskgen/screen/console.h"

#include <unistd.h>

#include <atomic>

#include "maskgen/process/write_whole.h"

namespace maskgen {
namespace {

struct ConsoleState {
  // A listing reader that goes away (a pager quit, `| head`) ends the listing, not the run.
  constexpr ConsoleState() { standard_output.EndQuietlyOnBrokenPipe(); }

  TextFile standard_output{STDOUT_FILENO};
  std::atomic<bool> cursor_hidden{false};
};

// Built at compile time, so standard output needs no memory before main.
constinit ConsoleState console;

constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";

}  // namespace

TextFile& StandardOutput() {
  return console.standard_output;
}

void HideTextCursor() {
  if (isatty(STDOUT_FILENO) == 0 || console.cursor_hidden.load()) return;
  StandardOutput().FlushQuietly();
  if (WriteWhole(STDOUT_FILENO, kHideCursor, sizeof kHideCursor - 1) == WriteEnd::Whole) {
    console.cursor_hidden.store(true);
    AddExitCleanup(&RestoreTextCursor);
  }
}

void RestoreTextCursor() {
  if (!console.cursor_hidden.exchange(false)) return;
  WriteWhole(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1);
}

void ResetConsole() {
  StandardOutput().Discard();
  StandardOutput().Attach(STDOUT_FILENO);
  StandardOutput().EndQuietlyOnBrokenPipe();
  console.cursor_hidden.store(false);
}

}  // namespace maskgen
