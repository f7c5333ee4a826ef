// The failure stop: every file operation of maskgen, and every request for decoder memory,
// checks its outcome and on failure ends the program here at once. Standard output is
// flushed, one line on standard error tells what failed and why ("maskgen: cannot write
// pic.MSK: No space left on device"), "Runtime error NNN at SSSS:OOOO." and CR LF are
// written to standard output (and to standard error too when standard output cannot take
// it), and the program exits with the error code. Text still buffered for other files is not
// written. The stop takes no memory: it runs when memory has run out too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "maskgen/process/code_sites.h"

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

// The files the stop's line names, each registered once its name is known; until then, and
// once forgotten, the line says "the picture" or "the mask file". The stop keeps a copy of
// each name in room of its own, so the string it was given from may go at once.
enum class StopFile : std::uint8_t { Picture, MaskFile };
void NameStopFile(StopFile file, std::string_view name);
void ForgetStopFiles();

// `error_number` is the system's error number of the failure, or 0 when there is none (a read
// that met the end of the file, a write that stored nothing, memory that ran out): the reason
// then follows from the code.
[[noreturn]] void FailureStop(int code, CodeSite at, int error_number = 0);
// The same with the code that the system's error number gives.
[[noreturn]] void FailureStopOnError(int error_number, CodeSite at);
// For a caller with a line of its own that says more than the site's: `text` is written in
// place of the site's line, as "maskgen: ", `text` and LF.
[[noreturn]] void FailureStopWithLine(int code, CodeSite at, std::string_view text);

// The stop's line on standard error in `line`, LF included; returns its length. A line longer
// than `line` is cut.
std::size_t FormatFailureLine(int code, CodeSite at, int error_number, std::span<char> line);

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
