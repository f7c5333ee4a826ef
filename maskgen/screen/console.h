// The console side of the platform layer: standard output as a buffered text file, and the
// text cursor of a terminal on standard output.
#pragma once

#include "maskgen/process/text_file.h"

namespace maskgen {

TextFile& StandardOutput();

// Hides the text cursor when standard output is a terminal (nothing is written otherwise);
// it is shown again on every way out of the program.
void HideTextCursor();
// Shows it again if this program hid it. Async-signal-safe.
void RestoreTextCursor();

// Back to the state at program start, for tests.
void ResetConsole();

}  // namespace maskgen
