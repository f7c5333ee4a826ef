// The console side of the display layer: the text cursor of a terminal on standard output.
#pragma once

namespace maskgen {

// Hides the text cursor when standard output is a terminal (nothing is written otherwise);
// it is shown again on every way out of the program.
void HideTextCursor();
// Shows it again if this program hid it. Async-signal-safe.
void RestoreTextCursor();

// Back to the state at program start (standard output included), for tests.
void ResetConsole();

}  // namespace maskgen
