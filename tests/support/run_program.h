// Runs a built program the way a user's shell would, for the program tests: arguments passed
// whole, standard input from a file (by default /dev/null), a time limit so that a fault can
// never hang the suite, and everything it writes captured as bytes.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <string>
#include <vector>

namespace test_support {

struct ProgramRun {
  int exit_status = -1;  // the process's exit status, or 128 + signal number when killed
  bool timed_out = false;
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error, byte for byte
  // The file status flags (F_GETFL) of the captured pipes' write ends once the program ended;
  // -1 when not looked at (they are looked at only when the pipes were handed over
  // non-blocking).
  int out_flags_after = -1;
  int err_flags_after = -1;
  // The resources the program used, as wait4 reports them once it has ended (zero when it
  // was never reaped).
  rusage usage{};
  // Its processor time, user and system together, in seconds.
  double cpu_seconds() const {
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
};

// How the pipes that capture standard output and standard error are handed over and read. By
// default they block, start empty and are read as fast as the program writes.
struct CapturePipes {
  // O_NONBLOCK set on the write end before the program starts, as some parents do; the
  // program shares that open file with the test.
  bool nonblocking_stdout = false;
  bool nonblocking_stderr = false;
  // Each pipe already holds a pipe's worth of filler, so that the program's first write finds
  // it full; the filler is not part of what is captured.
  bool full_at_start = false;
  int reader_delay_ms = 0;        // nothing is read at first
  int signal_after_delay = 0;     // a signal sent to the program once that delay is over
  std::size_t read_size = 65536;  // bytes taken by each read at most
  int read_pause_us = 0;          // between reads
};

struct RunOptions {
  std::string working_dir;  // empty: the current directory
  std::string stdin_path = "/dev/null";
  std::string stdout_path;  // empty: captured; otherwise opened for writing there
  // NAME=value entries, each replacing NAME's own; a bare NAME removes it from the environment.
  std::vector<std::string> extra_env;
  int time_limit_seconds = 60;
  CapturePipes capture;  // used when stdout_path is empty
};

ProgramRun RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace test_support
