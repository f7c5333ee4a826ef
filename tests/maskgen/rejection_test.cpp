// The rejection message the run shows for a refused header: its exact bytes whatever the file
// held, the display back in text mode, the cursor hidden on a terminal, and a write that fails.
#include "maskgen/screen/rejection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "maskgen/frame/frame.h"
#include "maskgen/process/text_file.h"
#include "maskgen/screen/console.h"
#include "maskgen/screen/screen.h"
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
    maskgen::NullDisplay display;
    maskgen::Screen screen(display);
    screen.SetGraphicsMode(true);
    maskgen::ShowRejection(screen, Held(c.held));
    EXPECT_EQ(capture.Text(), kRejectionStart + c.shown + "\r\n");
    EXPECT_FALSE(screen.GraphicsModeOn());
  }
}

TEST(RejectionTest, AMessageThatCannotBeWrittenStops) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  test_support::StandardOutputCapture capture;  // puts standard output back afterwards
  maskgen::StandardOutput().Attach(full);
  test_support::StopCatcher catcher;
  try {
    maskgen::NullDisplay display;
    maskgen::Screen screen(display);
    maskgen::ShowRejection(screen, Held("GIF89a"));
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
    maskgen::NullDisplay display;
    maskgen::Screen screen(display);
    maskgen::ShowRejection(screen, Held("GIF89a"));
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

// The line beside the rejection message names what the first bytes say the file is, for the
// kinds a GIF87a reader is handed by mistake, and nothing where they say none of them.
TEST(RefusalLineTest, NamesTheKindOfFileItsFirstBytesTell) {
  struct Case {
    const char* name;
    std::string first_bytes;
    const char* line;
  };
  using namespace std::string_literals;
  const Case kCases[] = {
      {"PNG", "\x89PNG\r\n\x1a\n\0\0\0\rIH"s,
       "fake.gif is not a GIF87a picture; it is a PNG picture"},
      {"JPEG", "\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01"s,
       "fake.gif is not a GIF87a picture; it is a JPEG picture"},
      {"BMP", "BM\x36\x10\x0e\0\0\0\0\0\x36\0\0"s,
       "fake.gif is not a GIF87a picture; it is a BMP picture"},
      {"TIFF, little-endian", "II*\0\x08\0\0\0\x0c\0\0\x01\x03"s,
       "fake.gif is not a GIF87a picture; it is a TIFF picture"},
      {"TIFF, big-endian", "MM\0*\0\0\0\x08\0\x0c\x01\0\0"s,
       "fake.gif is not a GIF87a picture; it is a TIFF picture"},
      {"WebP", "RIFF\x24\x08\0\0WEBPV"s, "fake.gif is not a GIF87a picture; it is a WebP picture"},
      {"a text starting with BM", "BMX list of 2"s, "fake.gif is not a GIF87a picture"},
      {"RIFF of another kind", "RIFF\x24\x08\0\0WAVEf"s, "fake.gif is not a GIF87a picture"},
      {"PNG cut after four bytes", "\x89PNG"s, "fake.gif is not a GIF87a picture"},
      {"plain text", "hello, world\n"s, "fake.gif is not a GIF87a picture"},
      {"empty", ""s, "fake.gif is not a GIF87a picture; it is empty"},
      {"a GIF87a header cut short", "GIF87a\x02\0"s,
       "fake.gif is not a GIF87a picture; it ends after 8 bytes, inside the 13 bytes of its "
       "header"},
      {"GIF89a", "GIF89a\x02\0\x01\0\x80\0\0"s,
       "fake.gif is a GIF89a picture; maskgen reads GIF87a only (see man maskgen for a GIF87a "
       "copy)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes(c.first_bytes.begin(), c.first_bytes.end());
    EXPECT_EQ(maskgen::RefusalLine("fake.gif", bytes), c.line);
  }
}

}  // namespace
