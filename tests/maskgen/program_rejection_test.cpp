// The built program on files that are not GIF87: the rejection message's exact bytes wherever
// standard output goes (a pipe, a file, a terminal). The file's first bytes are shown as their
// code page 437 glyphs, so a file that starts with escape sequences steers no terminal; on a
// terminal the only controls are the program's own, hiding the cursor and showing it again.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/run_pty.h"
#include "support/temp_dir.h"

namespace {

using test_support::ReadFile;
using test_support::RunMaskgen;
using test_support::TempDir;
using test_support::WriteFile;

const std::string kRejectionStart = "\r\n  Error! This is not an GIF87 file.\r\n   ";

// Runs maskgen on pic.gif in `dir` with standard output and error on a terminal (standard
// input /dev/null, so nothing pauses): every byte it writes there, and its exit status.
std::string RunOnTerminal(const std::string& dir, int& status) {
  test_support::PseudoTerminal terminal;
  if (!terminal.ok()) return "no terminal";
  const std::string program = test_support::MaskgenPath();
  const pid_t child = terminal.Start([&]() -> int {
    for (const std::string& change : test_support::QuietDisplayEnvironment()) {
      const std::size_t equals = change.find('=');
      if (equals == std::string::npos) {
        ::unsetenv(change.c_str());
      } else {
        ::setenv(change.substr(0, equals).c_str(), change.substr(equals + 1).c_str(), 1);
      }
    }
    if (!::freopen("/dev/null", "r", stdin) || ::chdir(dir.c_str()) != 0) return 126;
    ::execl(program.c_str(), program.c_str(), "pic.gif", static_cast<char*>(nullptr));
    return 127;
  });
  status = terminal.Wait(child);
  return terminal.output();
}

TEST(ProgramRejectionTest, TheBytesHeldAreShownAsGlyphsOnEveryDestination) {
  struct Case {
    const char* name;
    std::string file;
    std::string shown;
  };
  const Case cases[] = {
      // printf '\033[2J\033[' > pic.gif: a clear-screen sequence and the start of another.
      {"escape sequences", "\x1b[2J\x1b[", "\u2190[2J\u2190["},
      {"zero, line ends and the upper half", std::string("\0\r\n\x9b\xfe\xff", 6) + "GIF87a",
       " \u266A\u25D9\u00A2\u25A0\u00A0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = kRejectionStart + c.shown + "\r\n";
    TempDir dir;
    WriteFile(dir / "pic.gif", c.file);

    const auto piped = RunMaskgen({"pic.gif"}, dir.path());
    EXPECT_EQ(piped.exit_status, 1);
    EXPECT_EQ(piped.out, message) << "a pipe";
    EXPECT_EQ(piped.err, "");

    test_support::RunOptions to_file;
    to_file.stdout_path = dir / "listing";
    const auto filed = RunMaskgen({"pic.gif"}, dir.path(), to_file);
    EXPECT_EQ(filed.exit_status, 1);
    EXPECT_EQ(ReadFile(dir / "listing"), message) << "a file";

    int status = -1;
    EXPECT_EQ(RunOnTerminal(dir.path(), status), "\x1b[?25l" + message + "\x1b[?25h")
        << "a terminal";
    EXPECT_EQ(status, 1);
  }
}

}  // namespace
