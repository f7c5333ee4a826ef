// The bash completion scripts of maskgen and justbin, run by bash as its completion runs them:
// each case sets the words of a command line (the last one being completed), calls the
// function that the script registered for the program, and reads back COMPREPLY. Each case
// runs twice: with Debian's bash-completion loaded, as a user's shell has it, and with the
// script sourced on its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using test_support::TempDir;
using test_support::WriteFile;

constexpr const char* kBashCompletion = "/usr/share/bash-completion/bash_completion";

// Sets up the completion variables from the words given and prints COMPREPLY, one name a line.
constexpr const char* kCompleteScript = R"(
[[ $1 == with-package ]] && source "$2"
source "$3" || exit 3
shift 3
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
registration=$(complete -p "$1") || exit 4
function=$(sed -n 's/.* -F \([^ ]*\) .*/\1/p' <<<"$registration")
"$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

bool HavePackage() {
  struct stat info {};
  return stat(kBashCompletion, &info) == 0;
}

// A directory of pictures, other files and a subdirectory for the names offered.
void MakeFiles(const TempDir& dir) {
  for (const char* name :
       {"pic.gif", "PIC2.GIF", "a b.gif", "Pic3.Gif", "notes.txt", "photo.png", "gif"}) {
    WriteFile(dir / name, "");
  }
  ASSERT_EQ(mkdir((dir / "art").c_str(), 0755), 0);
  WriteFile(dir / "art/inner.gif", "");
  WriteFile(dir / "art/inner.txt", "");
}

// The names offered for the last of `words`, sorted, without repeats.
std::vector<std::string> Offered(const TempDir& dir, bool with_package,
                                 const std::vector<std::string>& words) {
  std::vector<std::string> argv = {"/bin/bash",
                                   "--norc",
                                   "--noprofile",
                                   "-c",
                                   kCompleteScript,
                                   "bash",
                                   with_package ? "with-package" : "alone",
                                   kBashCompletion,
                                   std::string(COMPLETION_DIR) + "/" + words.front()};
  argv.insert(argv.end(), words.begin(), words.end());
  test_support::RunOptions options;
  options.working_dir = dir.path();
  options.time_limit_seconds = 30;
  const auto run = test_support::RunProgram(argv, options);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> names;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) names.push_back(line);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

struct Case {
  std::string name;
  std::vector<std::string> words;  // the program, then the words up to the one completed
  std::vector<std::string> want;   // sorted
};

void CheckCases(bool with_package, const std::vector<Case>& cases) {
  TempDir dir;
  MakeFiles(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Offered(dir, with_package, c.words), c.want);
  }
}

std::vector<Case> MaskgenCases() {
  return {
      {"every picture and directory", {"maskgen", ""}, {"PIC2.GIF", "a b.gif", "art", "pic.gif"}},
      {"the start of a name", {"maskgen", "p"}, {"pic.gif"}},
      {"upper-case names", {"maskgen", "P"}, {"PIC2.GIF"}},
      {"inside a directory", {"maskgen", "art/"}, {"art/inner.gif"}},
      {"no picture there", {"maskgen", "n"}, {}},
      {"options after a dash", {"maskgen", "-"}, {"--help", "--version", "-h"}},
      {"only the first word counts", {"maskgen", "pic.gif", ""}, {}},
  };
}

std::vector<Case> JustbinCases() {
  const std::vector<std::string> all = {"PIC2.GIF", "Pic3.Gif",  "a b.gif",   "art",
                                        "gif",      "notes.txt", "photo.png", "pic.gif"};
  return {
      {"SOURCE: every file", {"justbin", ""}, all},
      {"SOURCE: the start of a name", {"justbin", "no"}, {"notes.txt"}},
      {"SOURCE: inside a directory", {"justbin", "art/"}, {"art/inner.gif", "art/inner.txt"}},
      {"DEST: every file", {"justbin", "notes.txt", ""}, all},
      {"DEST: the start of a name", {"justbin", "notes.txt", "ph"}, {"photo.png"}},
      {"WIDTH: nothing", {"justbin", "notes.txt", "out.bin", ""}, {}},
      {"WIDTH begun: nothing", {"justbin", "notes.txt", "out.bin", "p"}, {}},
      {"the fourth word", {"justbin", "notes.txt", "out.bin", "60", ""}, {"/E"}},
      {"the fourth word begun", {"justbin", "notes.txt", "out.bin", "60", "/"}, {"/E"}},
      {"no other fourth word", {"justbin", "notes.txt", "out.bin", "60", "-"}, {}},
      {"nothing after the fourth", {"justbin", "notes.txt", "out.bin", "60", "/E", ""}, {}},
      {"options after a dash", {"justbin", "-"}, {"--help", "--version", "-h"}},
      {"nothing after an option", {"justbin", "--help", ""}, {}},
  };
}

#define SKIP_WITHOUT_PACKAGE()                                                  \
  if (!HavePackage()) {                                                         \
    GTEST_SKIP() << kBashCompletion << " is missing: scripts/install-deps test" \
                 << " installs bash-completion";                                \
  }

TEST(Completion, MaskgenWithBashCompletion) {
  SKIP_WITHOUT_PACKAGE();
  CheckCases(true, MaskgenCases());
}

TEST(Completion, MaskgenSourcedAlone) {
  CheckCases(false, MaskgenCases());
}

TEST(Completion, JustbinWithBashCompletion) {
  SKIP_WITHOUT_PACKAGE();
  CheckCases(true, JustbinCases());
}

TEST(Completion, JustbinSourcedAlone) {
  CheckCases(false, JustbinCases());
}

}  // namespace
