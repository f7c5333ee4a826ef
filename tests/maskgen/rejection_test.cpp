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
#include "support/run_capture.h"
#include "support/run_pty.h"

namespace {

using maskgen::CodeSite;
using maskgen::HeldSignature;

const std::string kRejectionStart = "\r\n  Error! This is not an GIF87 file.\r\n   ";

HeldSignature Held(const std::string& bytes) {
  HeldSignature held;
  held.count = std::min(bytes.size(), held.bytes.size());
  std::copy_n(bytes.begin(), held.count, held.bytes.begin());
  return held;
}

// Standard output here is a file, and the bytes are those a terminal gets: no byte of the file
// goes out as a control.
TEST(RejectionTest, ShowsTheBytesHeldAsTheirGlyphs) {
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
    test_support::StandardOutputCapture capture;
    maskgen::SetGraphicsMode(true);
    maskgen::ShowRejection(Held(c.held));
    EXPECT_EQ(capture.Text(), kRejectionStart + c.shown + "\r\n");
    EXPECT_FALSE(maskgen::GraphicsModeOn());
  }
}

TEST(RejectionTest, AMessageThatCannotBeWrittenStops) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  test_support::StandardOutputCapture capture;  // puts standard output back afterwards
  maskgen::StandardOutput().Attach(full);
  test_support::StopCatcher catcher;
  try {
    maskgen::ShowRejection(Held("GIF89a"));
    ADD_FAILURE() << "the failed write did not stop";
  } catch (const test_support::Stopped& stop) {
    EXPECT_EQ(stop.code, 101);
    EXPECT_EQ(stop.at, maskgen::kSiteRejectionFlush);
  }
  ::close(full);
}

// On a terminal the cursor is hidden before the message and shown again on the way out, here
// the failure stop; the rest of the bytes are the message and the stop's two lines, unchanged.
TEST(RejectionTest, OnATerminalTheCursorStaysHiddenUntilTheWayOut) {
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
                                   "GIF89a\r\nmaskgen: cannot read the picture: the file ends "
                                   "early\nRuntime error 100 at 0001:0030.\r\n\x1b[?25h");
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
