/*
 * Runs maskgen under strace so that a test can pick out one system call and make it fail.
 * UsableStrace supplies the path, TraceMaskgen records a run as a list of calls, NthCallOfName
 * turns the call that is meant into an ordinal, and RunMaskgenInjected runs again with an
 * injection naming that ordinal. Each run writes its trace to a scratch directory of its own and
 * reads it back after the program has ended.
 */
#include "system_call_trace.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "program_run.h"
#include "support/temp_dir.h"

namespace test_support {
namespace {

// The options for a run under strace: the display kept quiet, and no leak check, which cannot
// work in a traced process (a sanitizer build would fail every run that ends well).
RunOptions TracedOptions(const RunOptions& options) {
  RunOptions traced = options;
  const auto& quiet = QuietDisplayEnvironment();
  traced.extra_env.insert(traced.extra_env.begin(), quiet.begin(), quiet.end());
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  // The flag goes after the test's own ASAN_OPTIONS because the sanitizer runtime lets the last
  // setting of a flag win.
  traced.extra_env.push_back(std::string("ASAN_OPTIONS=") +
                             (sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0");
  return traced;
}

}  // namespace

std::string FindInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // For "/a:/b" the first pass covers 0 to 2 and the second 3 to 5; at then becomes 6, past the
  // size of 5, and the loop ends.
  for (std::size_t at = 0; at <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::string candidate = dirs.substr(at, end - at) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

std::string UsableStrace(std::string& why_not) {
  const std::string strace = FindInPath("strace");
  if (strace.empty()) {
    why_not = "strace is not installed";
    return "";
  }
  // An installed strace may still be forbidden to trace, for example in a container, so a trial on
  // a trivial program decides.
  const auto run = RunProgram({strace, "-o", "/dev/null", "/bin/true"});
  if (run.exit_status != 0) {
    why_not = "strace cannot trace here: " + run.err;
    return "";
  }
  return strace;
}

std::vector<TracedCall> TraceMaskgen(const std::string& strace, const std::string& syscalls,
                                     const std::vector<std::string>& injections,
                                     const std::vector<std::string>& args,
                                     const RunOptions& options) {
  TempDir scratch;
  const std::string trace = scratch / "trace.txt";
  // With -y a close line carries the path behind its descriptor, which lets NthCallOfName match a
  // file name in it.
  std::vector<std::string> argv = {strace, "-qq", "-y", "-o", trace, "-e", "trace=" + syscalls};
  for (const auto& injection : injections) argv.insert(argv.end(), {"-e", "inject=" + injection});
  argv.push_back(MaskgenPath());
  argv.insert(argv.end(), args.begin(), args.end());
  // The exit status is ignored, since a run with injected failures may well end badly and its
  // trace is still wanted.
  RunProgram(argv, TracedOptions(options));
  const std::string text = ReadFile(trace);
  std::vector<TracedCall> calls;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t open = line.find('(');
    if (open != std::string::npos && open > 0) calls.push_back({line.substr(0, open), line});
  }
  return calls;
}

int NthCallOfName(const std::vector<TracedCall>& calls, const std::string& name,
                  const std::string& part, bool after) {
  int nth = 0;
  bool part_seen = false;
  for (const auto& call : calls) {
    const bool holds_part = call.line.find(part) != std::string::npos;
    if (call.name == name) {
      ++nth;
      if (after ? part_seen : holds_part) return nth;
    }
    // Updated after the test above, so the call that holds the part never counts as coming after
    // itself.
    part_seen = part_seen || holds_part;
  }
  return 0;
}

ProgramRun RunMaskgenInjected(const std::string& strace, const std::vector<std::string>& injections,
                              const std::vector<std::string>& args, const RunOptions& options,
                              int& injected) {
  TempDir scratch;
  const std::string trace = scratch / "trace.txt";
  // No trace= filter here: every call is recorded, so an injected failure shows up whichever call
  // it hits.
  std::vector<std::string> argv = {strace, "-qq", "-o", trace};
  for (const auto& injection : injections) argv.insert(argv.end(), {"-e", "inject=" + injection});
  argv.push_back(MaskgenPath());
  argv.insert(argv.end(), args.begin(), args.end());
  const ProgramRun run = RunProgram(argv, TracedOptions(options));
  const std::string text = ReadFile(trace);
  injected = 0;
  // strace marks each call it tampered with by this word; zero means that no injection took
  // effect.
  for (std::size_t at = text.find("(INJECTED)"); at != std::string::npos;
       at = text.find("(INJECTED)", at + 1)) {
    ++injected;
  }
  return run;
}

}  // namespace test_support
