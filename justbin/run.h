// The run of justbin from the command line to the exit status: the usage screen when
// parameters are missing, the width word, opening the source, the converting line, creating
// the record file, the line loop, and every way out with its message and status.
#pragma once

namespace justbin {

// Exit statuses.
inline constexpr int kExitDone = 0;     // converted to the end, or --help or --version
inline constexpr int kExitFailed = 1;   // a word missing, or not everything converted
inline constexpr int kExitBreak = 255;  // the user's break (SIGINT)

int RunJustbin(int argc, char** argv);

}  // namespace justbin
