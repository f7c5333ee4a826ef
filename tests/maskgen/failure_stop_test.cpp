// The failure stop: the error code of every system error number, the line it writes, and the
// way out itself (standard output flushed, other buffered text lost, the code as status).
#include "maskgen/failure_stop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <string>

#include "maskgen/screen/console.h"
#include "maskgen/text_file.h"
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

// The compile-time check that no two checks share a site covers the sites in kEverySite; each
// site the table names must stand there.
TEST(FailureStop, EverySiteOfTheTableIsCheckedForUniqueness) {
  const std::string table = test_support::ReadFile(PROJECT_ROOT "/maskgen/code_sites.h");
  ASSERT_FALSE(table.empty());
  std::size_t named = 0;
  const std::string declaration = "inline constexpr CodeSite kSite";
  for (std::size_t at = table.find(declaration); at != std::string::npos;
       at = table.find(declaration, at + 1)) {
    ++named;
  }
  EXPECT_EQ(named, std::size(maskgen::kEverySite));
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
    maskgen::ResetConsole();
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
