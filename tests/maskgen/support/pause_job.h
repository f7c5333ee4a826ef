// For the tests that run the built program as a job on a pseudo-terminal and answer its pauses.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "run_pty.h"
#include "support/temp_dir.h"

namespace test_support {

// No window can open; TERM names a terminal that the terminal database knows (by default), so
// the picture is drawn in the terminal when standard output is one.
std::vector<std::string> TerminalEnvironment(const std::string& term = "xterm-256color");

// Ends the pause the program is in with a key of its own, once that pause has begun.
void AnswerPause(PseudoTerminal& terminal, const char* key);

// The maskgen process whose working directory is `dir`, found in /proc, or -1.
pid_t ProgramWorkingIn(const TempDir& dir);

}  // namespace test_support
