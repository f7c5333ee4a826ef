/*
 * Helpers for tests that drive maskgen on a pseudo-terminal: its environment, the answer to a
 * pause, and a search of /proc for its process.
 */
#include "pause_job.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "program_run.h"

namespace test_support {

std::vector<std::string> TerminalEnvironment(const std::string& term) {
  std::vector<std::string> environment = QuietDisplayEnvironment();
  environment.push_back("TERM=" + term);
  return environment;
}

void AnswerPause(PseudoTerminal& terminal, const char* key) {
  // Marked before the key is sent: afterwards the program may already be in its next pause, and
  // the mark would hide that one.
  terminal.MarkPause();
  terminal.Type(key);
}

pid_t ProgramWorkingIn(const TempDir& dir) {
  char wanted[PATH_MAX];
  // The links in /proc hold resolved paths, so symbolic links in `dir` must be resolved before
  // comparing.
  if (realpath(dir.path().c_str(), wanted) == nullptr) return -1;
  for (const auto& entry : DirectoryEntries("/proc")) {
    if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
    char cwd[PATH_MAX];
    const std::string link = "/proc/" + entry + "/cwd";
    const ssize_t size = readlink(link.c_str(), cwd, sizeof cwd - 1);
    if (size <= 0) continue;
    cwd[size] = '\0';
    char exe[PATH_MAX];
    const std::string exe_link = "/proc/" + entry + "/exe";
    const ssize_t exe_size = readlink(exe_link.c_str(), exe, sizeof exe - 1);
    if (exe_size <= 0) continue;
    exe[exe_size] = '\0';
    const std::string exe_name(exe);
    // The directory alone is not enough: a forked child changes into it before it executes
    // maskgen.
    if (std::string(cwd) == wanted && exe_name.size() >= 8 &&
        exe_name.compare(exe_name.size() - 8, 8, "/maskgen") == 0) {
      return static_cast<pid_t>(std::stol(entry));
    }
  }
  return -1;
}

}  // namespace test_support
