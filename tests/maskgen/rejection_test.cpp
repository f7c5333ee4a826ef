// The rejection message the run shows for a refused header: its exact bytes whatever the file
// held, the display back in text mode, the cursor hidden on a terminal, and a write that fails.
#include "maskgen/rejection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "maskgen/screen/console.h"
#include "maskgen/screen/frame.h"
#include "support/picture_harness.h"
#include "support/run_pty.h"
#include "support/temp_dir.h"

namespace {

using maskgen::CodeSite;
using maskgen::GifResult;
using maskgen::HeldSignature;

const std::string kRejectionStart = "\r\n  Error! This is not an GIF87 file.\r\n   ";

HeldSignature Held(const std::string& bytes) {
  HeldSignature held;
  held.count = std::min(bytes.size(), held.bytes.size());
  std::copy_n(bytes.begin(), held.count, held.bytes.begin());
  return held;
}

class RejectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    maskgen::ResetScreen();
    picture_harness::Install();
    stdout_path_ = dir_ / "stdout";
    stdout_fd_ =
        ::open(stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    maskgen::StandardOutput().Attach(stdout_fd_);
  }
  void TearDown() override {
    maskgen::StandardOutput().Discard();
    maskgen::ResetConsole();
    ::close(stdout_fd_);
    picture_harness::Uninstall();
  }

  std::string Stdout() const { return test_support::ReadFile(stdout_path_); }
  void ClearStdout() const { ASSERT_EQ(::ftruncate(stdout_fd_, 0), 0); }

  test_support::TempDir dir_;
  std::string stdout_path_;
  int stdout_fd_ = -1;
};

// Standard output here is a file, and the bytes are those a terminal gets: no byte of the file
// goes out as a control.
TEST_F(RejectionTest, ShowsTheBytesHeldAsTheirGlyphs) {
  struct Case {
    const char* name;
    std::string held;
    std::string shown;
  };
  const Case cases[] = {
      {"GIF89a", "GIF89a", "GIF89a"},
      {"three bytes", "GIF", "GIF"},
      {"empty file", "", ""},
      {"zero and escape",
       std::string("\0\x1b"
                   "GIF8",
                   6),
       " \u2190GIF8"},
      {"escape sequences", "\x1b[2J\x1b[", "\u2190[2J\u2190["},
      {"line ends, bell and delete", "\r\n\x07\x7f", "\u266A\u25D9\u2022\u2302"},
      {"bytes of the upper half", "\x80\x9b\xb3\xe1\xfd\xff",
       "\u00C7\u00A2\u2502\u00DF\u00B2\u00A0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearStdout();
    maskgen::SetGraphicsMode(true);
    maskgen::ShowRejection(Held(c.held));
    EXPECT_EQ(Stdout(), kRejectionStart + c.shown + "\r\n");
    EXPECT_FALSE(maskgen::GraphicsModeOn());
  }
}

TEST_F(RejectionTest, AMessageThatCannotBeWrittenStops) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  maskgen::StandardOutput().Attach(full);
  const auto outcome = picture_harness::Run([] {
    maskgen::ShowRejection(Held("GIF89a"));
    return GifResult::NotGif87;
  });
  picture_harness::Outcome want = picture_harness::Outcome::Stopped(101);
  want.site = CodeSite{0x0001, 0x00C0};
  EXPECT_EQ(outcome, want);
  ::close(full);
}

// On a terminal the cursor is hidden before the message and shown again on the way out, here
// the failure stop; the rest of the bytes are the message and the stop's line, unchanged.
TEST_F(RejectionTest, OnATerminalTheCursorStaysHiddenUntilTheWayOut) {
  test_support::PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  const pid_t child = terminal.Start([]() -> int {
    maskgen::SetFailureStopHook(nullptr);
    maskgen::ResetConsole();  // standard output is the terminal
    maskgen::ShowRejection(Held("GIF89a"));
    maskgen::FailureStop(100, CodeSite{0x0001, 0x0030});
  });
  ASSERT_GT(child, 0);
  EXPECT_EQ(terminal.Wait(child), 100);
  EXPECT_EQ(terminal.output(), "\x1b[?25l" + kRejectionStart +
                                   "GIF89a\r\nRuntime error 100 at 0001:0030.\r\n\x1b[?25h");
}

TEST(HeldGif89aTest, OnlyTheWholeSignatureAndVersion) {
  const std::pair<const char*, bool> cases[] = {
      {"GIF89a", true},  {"GIF89", false},  {"GIF89b", false},
      {"GIF87a", false}, {"gif89a", false}, {"", false},
  };
  for (const auto& [held, want] : cases) {
    SCOPED_TRACE(held);
    EXPECT_EQ(maskgen::HeldGif89a(Held(held)), want);
  }
}

}  // namespace
