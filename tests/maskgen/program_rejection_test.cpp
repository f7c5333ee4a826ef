// The built program on files that are not GIF87: the rejection message's exact bytes wherever
// standard output goes (a pipe, a file, a terminal). The file's first bytes are shown as their
// code page 437 glyphs, so a file that starts with escape sequences steers no terminal; on a
// terminal the only controls are the program's own, hiding the cursor and showing it again.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "maskgen/screen/cp437.h"
#include "support/gif_fixtures.h"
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
  // Standard error's line, which the terminal shows behind the message.
  const std::string kRefusal = "maskgen: pic.gif is not a GIF87a picture\n";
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
    EXPECT_EQ(piped.err, kRefusal);

    test_support::RunOptions to_file;
    to_file.stdout_path = dir / "listing";
    const auto filed = RunMaskgen({"pic.gif"}, dir.path(), to_file);
    EXPECT_EQ(filed.exit_status, 1);
    EXPECT_EQ(ReadFile(dir / "listing"), message) << "a file";

    int status = -1;
    EXPECT_EQ(RunOnTerminal(dir.path(), status), "\x1b[?25l" + message + kRefusal + "\x1b[?25h")
        << "a terminal";
    EXPECT_EQ(status, 1);
  }
}

// Files of other kinds under a picture's name: standard output shows the rejection as for any
// file, standard error says that it is no GIF87a picture and, where the first bytes tell, what
// it is.
TEST(ProgramRejectionTest, StandardErrorSaysWhatKindOfFileItIs) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string file;
    const char* err;
  };
  const Case kCases[] = {
      {"PNG", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01"s,
       "maskgen: fake.gif is not a GIF87a picture; it is a PNG picture\n"},
      {"a file that is the PNG signature alone", "\x89PNG\r\n\x1a\n"s,
       "maskgen: fake.gif is not a GIF87a picture; it is a PNG picture\n"},
      {"the PNG signature's first six bytes only", "\x89PNG\r\n\n\0\0\0\rIHDR\0\0\0\x01"s,
       "maskgen: fake.gif is not a GIF87a picture\n"},
      {"JPEG", "\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01"s,
       "maskgen: fake.gif is not a GIF87a picture; it is a JPEG picture\n"},
      {"BMP", "BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0"s,
       "maskgen: fake.gif is not a GIF87a picture; it is a BMP picture\n"},
      {"BMP of 16 MB or more", "BM\x36\0\0\x01\0\0\0\0\x36\0\0\0\x28\0\0\0"s,
       "maskgen: fake.gif is not a GIF87a picture; it is a BMP picture\n"},
      {"TIFF", "II*\0\x08\0\0\0\x01\0\0\x01\x03\0\x01"s,
       "maskgen: fake.gif is not a GIF87a picture; it is a TIFF picture\n"},
      {"WebP", "RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0"s,
       "maskgen: fake.gif is not a GIF87a picture; it is a WebP picture\n"},
      {"a text", "a text that only has a picture's name\n"s,
       "maskgen: fake.gif is not a GIF87a picture\n"},
      {"an empty file", ""s, "maskgen: fake.gif is not a GIF87a picture; it is empty\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "fake.gif", c.file);
    const std::string first(c.file, 0, std::min<std::size_t>(c.file.size(), 6));
    const std::vector<std::uint8_t> shown(first.begin(), first.end());
    const auto run = RunMaskgen({"fake.gif"}, dir.path());
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, kRejectionStart + maskgen::Cp437ToUtf8(shown) + "\r\n");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(test_support::DirectoryEntries(dir.path()), std::vector<std::string>{"fake.gif"});
  }
}

// After the rejection of a GIF89a picture, one line on standard error says what maskgen reads;
// the GIF87a copy that the manual page's command makes is the same stream with the version
// changed, and it is read.
TEST(ProgramRejectionTest, AGif89aPictureGetsAHintAndItsCopyIsRead) {
  gif_fixtures::Picture picture;
  picture.signature = "GIF89a";
  picture.global_map = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  picture.before_image = {0x21, 0xF9, 4, 1, 0, 0, 0, 0};  // a graphic control extension
  picture.width = 4;
  picture.raster = gif_fixtures::LzwData(2, {4, 1, 0, 2, 3, 5});
  const gif_fixtures::Bytes gif89a = gif_fixtures::Build(picture);
  picture.signature = "GIF87a";
  const gif_fixtures::Bytes gif87a = gif_fixtures::Build(picture);
  TempDir dir;
  WriteFile(dir / "pic.gif", std::string(gif89a.begin(), gif89a.end()));

  const auto rejected = RunMaskgen({"pic.gif"}, dir.path());
  EXPECT_EQ(rejected.exit_status, 1);
  EXPECT_EQ(rejected.out, kRejectionStart + "GIF89a\r\n");
  EXPECT_EQ(rejected.err,
            "maskgen: pic.gif is a GIF89a picture; maskgen reads GIF87a only (see man maskgen for "
            "a GIF87a copy)\n");

  test_support::RunOptions in_dir;
  in_dir.working_dir = dir.path();
  const auto copied = test_support::RunProgram(
      {"/bin/sh", "-c",
       "cp pic.gif pic87.gif && printf 87a | dd of=pic87.gif bs=1 seek=3 conv=notrunc status=none"},
      in_dir);
  ASSERT_EQ(copied.exit_status, 0) << copied.err;
  EXPECT_EQ(ReadFile(dir / "pic87.gif"), std::string(gif87a.begin(), gif87a.end()));
  EXPECT_EQ(ReadFile(dir / "pic.gif"), std::string(gif89a.begin(), gif89a.end()));

  const auto read = RunMaskgen({"pic87.gif"}, dir.path());
  EXPECT_EQ(read.exit_status, 0);
  EXPECT_EQ(read.err, "");
  EXPECT_EQ(read.out,
            "Nb of lines:2\r\n"
            " X=1 Y=0 Start=1 Len=1 (Y-1)+-307195\r\n"
            " X=4 Y=0 Start=4 Len=307196 (Y-1)+3\r\n");
}

}  // namespace
