/*
 * Hides and shows the terminal's cursor by escape sequences written straight to the descriptor,
 * with one atomic flag telling whether a hide is still to be undone.
 */
#include "maskgen/screen/console.h"

#include <unistd.h>

#include <atomic>

#include "maskgen/process/failure_stop.h"
#include "maskgen/process/text_file.h"
#include "maskgen/process/write_whole.h"

namespace maskgen {
namespace {

// Module state: every way out shows the cursor again, from a signal handler too.
std::atomic<bool> cursor_hidden{false};

constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";

}  // namespace

void HideTextCursor() {
  if (isatty(STDOUT_FILENO) == 0 || cursor_hidden.load()) return;
  // Buffered text goes out first, as the write below bypasses that buffer.
  StandardOutput().FlushQuietly();
  if (WriteWhole(STDOUT_FILENO, kHideCursor, sizeof kHideCursor - 1) == WriteEnd::Whole) {
    cursor_hidden.store(true);
    AddExitCleanup(&RestoreTextCursor);
  }
}

void RestoreTextCursor() {
  // The exchange lets one caller through, so a repeated or interrupting call writes nothing.
  if (!cursor_hidden.exchange(false)) return;
  WriteWhole(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1);
}

void ResetConsole() {
  ResetStandardOutput();
  // Clears the flag without showing the cursor; a later RestoreTextCursor then does nothing.
  cursor_hidden.store(false);
}

}  // namespace maskgen
