// The failure stop: the error code of every system error number, the line it writes, and the
// way out itself (standard output flushed, other buffered text lost, the code as status).
#include "maskgen/process/failure_stop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "maskgen/process/text_file.h"
#include "support/temp_dir.h"

namespace {

using maskgen::CodeSite;

TEST(FailureStop, ErrorCodeOfEverySystemError) {
  const std::pair<int, int> cases[] = {
      {ENOENT, 2},   {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {ELOOP, 3},   {EMFILE, 4},   {ENFILE, 4},
      {EACCES, 5},   {EPERM, 5},    {EISDIR, 5},       {ETXTBSY, 5}, {EBADF, 103},  {ENOSPC, 101},
      {EDQUOT, 101}, {EFBIG, 101},  {EROFS, 150},      {ENXIO, 152}, {ENODEV, 152}, {EIO, 162},
      {EINVAL, 162}, {EAGAIN, 162}, {ENOMEM, 203},
  };
  for (const auto& [error_number, code] : cases) {
    SCOPED_TRACE(error_number);
    EXPECT_EQ(maskgen::ErrorCodeFromErrno(error_number), code);
  }
}

TEST(FailureStop, LineHasThreeDigitsAndTwoGroupsOfFourHexDigits) {
  EXPECT_EQ(maskgen::FormatRuntimeError(2, CodeSite{0x0001, 0x00AB}),
            "Runtime error 002 at 0001:00AB.\r\n");
  EXPECT_EQ(maskgen::FormatRuntimeError(203, CodeSite{0xBEEF, 0x0F0F}),
            "Runtime error 203 at BEEF:0F0F.\r\n");
  EXPECT_EQ(maskgen::FormatRuntimeError(100, CodeSite{0, 0}),
            "Runtime error 100 at 0000:0000.\r\n");
}

// The line on standard error names the operation of the site, the file it concerns and the
// reason: the system's words for the error number, or the code's own when there is none.
TEST(FailureStop, LineOnStandardErrorNamesTheOperationTheFileAndTheReason) {
  struct Case {
    CodeSite at;
    int code;
    int error_number;
    const char* line;
  };
  const Case kCases[] = {
      {maskgen::kSiteHeader, 162, EIO, "cannot read art/pic.gif: Input/output error"},
      {maskgen::kSiteRasterData, 100, 0, "cannot read art/pic.gif: the file ends early"},
      {maskgen::kSiteExtensionData, 203, ENOMEM, "cannot read art/pic.gif: Cannot allocate memory"},
      {maskgen::kSiteMaskCreate, 5, EISDIR, "cannot create art/pic.MSK: Is a directory"},
      {maskgen::kSiteMaskLine, 101, 0, "cannot write art/pic.MSK: No space left on device"},
      {maskgen::kSiteMaskEnd, 101, EFBIG, "cannot write art/pic.MSK: File too large"},
      {maskgen::kSiteTitleLine, 103, 0, "cannot write art/pic.MSK: the file is not open"},
      {maskgen::kSiteMaskClose, 162, EIO, "cannot close art/pic.MSK: Input/output error"},
      {maskgen::kSiteMaskRename, 5, EACCES,
       "cannot put the new mask file in place as art/pic.MSK: Permission denied"},
      {maskgen::kSiteListingLine, 101, ENOSPC, "cannot write the listing: No space left on device"},
      {maskgen::kSiteFlushBeforePause, 162, EIO, "cannot write the listing: Input/output error"},
      {maskgen::kSiteOptionFlush, 152, ENXIO,
       "cannot write to standard output: No such device or address"},
      {maskgen::kSiteDisplayQuit, 162, 0, "cannot show the picture: error 162"},
      {maskgen::kSiteMemory, 203, 0, "out of memory"},
      {maskgen::kSiteStrings, 203, 0, "out of memory"},
      {maskgen::kSiteCodeTable, 203, 0, "out of memory"},
      {CodeSite{9, 9}, 162, EIO, "stopped: Input/output error"},
      {CodeSite{9, 9}, 203, 0, "out of memory"},
      {maskgen::kSiteMaskLine, 162, 0, "cannot write art/pic.MSK: error 162"},
      {maskgen::kSiteHeader, 162, 4095, "cannot read art/pic.gif: system error 4095"},
  };
  const std::string picture = "art/pic.gif";
  const std::string mask = "art/pic.MSK";
  maskgen::NameStopFile(maskgen::StopFile::Picture, picture);
  maskgen::NameStopFile(maskgen::StopFile::MaskFile, mask);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    char line[256];
    const std::size_t size = maskgen::FormatFailureLine(c.code, c.at, c.error_number, line);
    EXPECT_EQ(std::string(line, size), "maskgen: " + std::string(c.line) + "\n");
  }

  // Before a name is known, and once it is forgotten, the line still says which file.
  maskgen::ForgetStopFiles();
  char line[256];
  std::size_t size = maskgen::FormatFailureLine(162, maskgen::kSiteHeader, EIO, line);
  EXPECT_EQ(std::string(line, size), "maskgen: cannot read the picture: Input/output error\n");
  size = maskgen::FormatFailureLine(5, maskgen::kSiteMaskCreate, EACCES, line);
  EXPECT_EQ(std::string(line, size), "maskgen: cannot create the mask file: Permission denied\n");

  // A line longer than the room given is cut where the room ends.
  char small[12];
  EXPECT_EQ(maskgen::FormatFailureLine(162, maskgen::kSiteHeader, EIO, small), sizeof small);
  EXPECT_EQ(std::string(small, sizeof small), "maskgen: can");
}

TEST(FailureStop, FlushesStandardOutputOnlyAndExitsWithTheCode) {
  test_support::TempDir dir;
  const std::string out_path = dir / "stdout";
  const std::string other_path = dir / "other";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(30);  // a stop that does not end the process must not hang the test
    maskgen::SetFailureStopHook(nullptr);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int other = ::open(other_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || other < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(1);
    maskgen::ResetStandardOutput();
    maskgen::StandardOutput().Write("listed\r\n", CodeSite{9, 1});
    maskgen::TextFile other_file(other);
    other_file.Write("lost with the stop", CodeSite{9, 2});
    maskgen::FailureStop(101, CodeSite{0x0003, 0x00A7});
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_EQ(test_support::ReadFile(out_path), "listed\r\nRuntime error 101 at 0003:00A7.\r\n");
  EXPECT_EQ(test_support::ReadFile(other_path), "");
}

// The line on standard error comes before the stop line, so that on a terminal, or with both
// streams in one file, the reason stands above the stop. A line of the caller's own stands in
// place of the site's, not beside it.
TEST(FailureStop, WritesItsLineOnStandardErrorBeforeTheStopLine) {
  struct Case {
    const char* name;
    bool own_line;
    const char* want;
  };
  const Case kCases[] = {
      {"the site's line", false,
       "listed\r\nmaskgen: cannot write pic.MSK: No space left on device\n"
       "Runtime error 101 at 0004:0070.\r\n"},
      {"a line of the caller's", true,
       "listed\r\nmaskgen: the display went away\nRuntime error 162 at 0004:0070.\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    const std::string both_path = dir / "both";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(30);
      maskgen::SetFailureStopHook(nullptr);
      const int both = ::open(both_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
      if (both < 0 || dup2(both, STDOUT_FILENO) < 0 || dup2(both, STDERR_FILENO) < 0) _exit(1);
      maskgen::ResetStandardOutput();
      maskgen::StandardOutput().Write("listed\r\n", CodeSite{9, 1});
      maskgen::NameStopFile(maskgen::StopFile::MaskFile, "pic.MSK");
      if (c.own_line) {
        maskgen::FailureStopWithLine(162, maskgen::kSiteMaskLine, "the display went away");
      }
      maskgen::FailureStop(101, maskgen::kSiteMaskLine);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), c.own_line ? 162 : 101);
    EXPECT_EQ(test_support::ReadFile(both_path), c.want);
  }
}

// Names a file from a short string on this function's own stack, gone once it returns.
[[gnu::noinline]] void NameFromALocalString(maskgen::StopFile file, const char* name) {
  const std::string local(name);
  maskgen::NameStopFile(file, local);
}

// Writes over the stack where the last call's frame was.
[[gnu::noinline]] void ScribbleOnTheStack() {
  volatile char scribble[4096];
  for (char& c : const_cast<char(&)[4096]>(scribble)) c = 'X';
}

// The names are the stop's own copies: a stop that comes once the string a name was given
// from has gone, or has been changed, still names the file as it was given, whole. Under
// AddressSanitizer with detect_stack_use_after_return=1 a view of the dead string is caught
// at its reading as well.
TEST(FailureStop, NamesAreKeptWhateverBecomesOfTheGivenStrings) {
  NameFromALocalString(maskgen::StopFile::Picture, "p.gif");
  ScribbleOnTheStack();
  std::string mask(3000, 'm');
  mask += ".MSK";
  const std::string want_mask = mask;
  maskgen::NameStopFile(maskgen::StopFile::MaskFile, mask);
  mask.assign(mask.size(), 'Z');
  mask.clear();
  mask.shrink_to_fit();

  char line[4096];
  std::size_t size = maskgen::FormatFailureLine(162, maskgen::kSiteHeader, EIO, line);
  EXPECT_EQ(std::string(line, size), "maskgen: cannot read p.gif: Input/output error\n");
  size = maskgen::FormatFailureLine(101, maskgen::kSiteMaskLine, 0, line);
  EXPECT_EQ(std::string(line, size),
            "maskgen: cannot write " + want_mask + ": No space left on device\n");
  maskgen::ForgetStopFiles();
}

// The hook keeps control for tests and fuzzers; the code and site reach it unchanged.
TEST(FailureStop, HookGetsTheCodeAndSite) {
  struct Caught {
    int code;
    CodeSite at;
  };
  maskgen::SetFailureStopHook([](int code, CodeSite at) { throw Caught{code, at}; });
  try {
    maskgen::FailureStop(150, CodeSite{0x0004, 0x0020});
    ADD_FAILURE() << "the stop returned";
  } catch (const Caught& caught) {
    EXPECT_EQ(caught.code, 150);
    EXPECT_EQ(caught.at, (CodeSite{0x0004, 0x0020}));
  }
  maskgen::SetFailureStopHook(nullptr);
}

}  // namespace
