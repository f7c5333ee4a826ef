// The failure stop: every file operation of maskgen, and every request for decoder memory,
// checks its outcome and on failure ends the program here at once. Standard output is
// flushed, "Runtime error NNN at SSSS:OOOO." and CR LF are written to it (and to standard
// error too when standard output cannot take it), and the program exits with the error code.
// Text still buffered for other files is not written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "maskgen/code_sites.h"

namespace maskgen {

// Error codes of the stop.
inline constexpr int kErrorShortRead = 100;  // fewer bytes than asked where no count is taken
inline constexpr int kErrorDiskFull = 101;   // a write stored fewer bytes than given
inline constexpr int kErrorNotOpen = 103;
inline constexpr int kErrorOutOfMemory = 203;

// The stop's error code for a system error number.
int ErrorCodeFromErrno(int error_number);

// "Runtime error 101 at 0003:00A7.\r\n"
std::string FormatRuntimeError(int code, CodeSite at);
// The same line in `line`, with no memory taken; returns its length.
std::size_t FormatRuntimeError(int code, CodeSite at, char (&line)[64]);

[[noreturn]] void FailureStop(int code, CodeSite at);

// A fuzz target or test replaces the stop so that it keeps control (it must not return; it
// may throw or jump). Null puts the real stop back.
using FailureStopHook = void (*)(int code, CodeSite at);
void SetFailureStopHook(FailureStopHook hook);

// Things undone on every way out of the program (terminal mode, hidden cursor, a temporary
// file): each is async-signal-safe, so signal handlers may run them too. Run in reverse order
// of registration; registering the same function twice keeps one.
using ExitCleanup = void (*)();
void AddExitCleanup(ExitCleanup cleanup);
void RemoveExitCleanup(ExitCleanup cleanup);
void RunExitCleanups();

}  // namespace maskgen
