// Runs a built program the way a user's shell would, for the program tests: arguments passed
// whole, standard input from a file (by default /dev/null), a time limit so that a fault can
// never hang the suite, and everything it writes captured as bytes.
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct ProgramRun {
  int exit_status = -1;  // the process's exit status, or 128 + signal number when killed
  bool timed_out = false;
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error, byte for byte
};

struct RunOptions {
  std::string working_dir;  // empty: the current directory
  std::string stdin_path = "/dev/null";
  std::string stdout_path;  // empty: captured; otherwise opened for writing there
  // NAME=value entries, each replacing NAME's own; a bare NAME removes it from the environment.
  std::vector<std::string> extra_env;
  int time_limit_seconds = 60;
};

ProgramRun RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace test_support
