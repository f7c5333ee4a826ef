// The built program under strace, for the tests that make one system call fail: which call of
// a run is the one meant (found by tracing a run first, as the same run makes the same calls in
// the same order), and a run with failures injected into those calls.
#pragma once

#include <string>
#include <vector>

#include "support/run_program.h"

namespace test_support {

// The full path of `program` found in PATH, or empty.
std::string FindInPath(const std::string& program);

// strace's path when it is installed and may trace here; otherwise empty, with the reason in
// `why_not`.
std::string UsableStrace(std::string& why_not);

// One traced call: its name, and its line as strace writes it with -y (descriptors followed
// by their paths in <>).
struct TracedCall {
  std::string name;
  std::string line;
};

// The calls of `syscalls` (a comma-separated list) made by maskgen's main thread when it runs
// with `args` under `options`, with the failures of `injections` (as for RunMaskgenInjected).
std::vector<TracedCall> TraceMaskgen(const std::string& strace, const std::string& syscalls,
                                     const std::vector<std::string>& injections,
                                     const std::vector<std::string>& args,
                                     const RunOptions& options);

// Which call of its own name, from 1, is the first call named `name` whose line holds `part`
// (or, with `after`, the first one after a call of any name whose line holds `part`); 0 when
// there is none.
int NthCallOfName(const std::vector<TracedCall>& calls, const std::string& name,
                  const std::string& part, bool after = false);

// Runs maskgen with `args` under strace, each entry of `injections` an -e inject= value
// ("close:error=EIO:when=3"); `injected` receives how many calls strace made fail.
ProgramRun RunMaskgenInjected(const std::string& strace, const std::vector<std::string>& injections,
                              const std::vector<std::string>& args, const RunOptions& options,
                              int& injected);

}  // namespace test_support
