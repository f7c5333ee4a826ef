// --help and --version on the built program: what each prints, its status, and that only an
// exact first word counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_test_support.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using test_support::RunOptions;
using test_support::RunProgram;
using test_support::TempDir;

// The screen's bytes are written out in the test support, not taken from the program.
std::string UsageScreenOfBuiltProgram() {
  return justbin_program::UsageScreen(std::filesystem::canonical(JUSTBIN_PATH).string());
}

TEST(CliOptions, HelpAndVersionPrintAndExitZero) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string want_out;
  };
  const Case kCases[] = {
      {"--help", {"--help"}, UsageScreenOfBuiltProgram()},
      {"--help before run words",
       {"--help", "in.txt", "out.bin", "10"},
       UsageScreenOfBuiltProgram()},
      {"--version", {"--version"}, "justbin " PROJECT_VERSION_STRING "\r\n"},
      {"--version before run words",
       {"--version", "in.txt", "out.bin", "10"},
       "justbin " PROJECT_VERSION_STRING "\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test_support::WriteFile(dir / "in.txt", "one two\r\n");
    std::vector<std::string> argv = {JUSTBIN_PATH};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    RunOptions options;
    options.working_dir = dir.path();
    options.time_limit_seconds = 30;
    const auto run = RunProgram(argv, options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, c.want_out);
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(test_support::FileExists(dir / "out.bin")) << "nothing is converted";
  }
}

TEST(CliOptions, OtherWordsAreSourceNames) {
  // Near misses are ordinary words: with three words they name a source that is not there.
  for (const char* word : {"--Help", "-h", "--versions", "--help=1", "help"}) {
    SCOPED_TRACE(word);
    TempDir dir;
    RunOptions options;
    options.working_dir = dir.path();
    options.time_limit_seconds = 30;
    const auto run = RunProgram({JUSTBIN_PATH, word, "out.bin", "10"}, options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, std::string("File \"") + word + "\" Not Found!\r\n");
  }
}

}  // namespace
