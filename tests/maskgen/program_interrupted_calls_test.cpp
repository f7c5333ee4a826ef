// System calls of the built program on the picture that a signal interrupts before they do
// anything (EINTR: a stop and a continue of the job while a FIFO picture waits for its writer,
// say) are made again: the run ends as one without the signal. strace makes the one call meant
// return EINTR; the cases are skipped where strace is missing or cannot trace.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/system_call_trace.h"
#include "support/temp_dir.h"

namespace {

using test_support::ReadFile;
using test_support::RunOptions;
using test_support::TempDir;
using test_support::WriteFile;

// A picture of every colour in no order, some hundreds of kilobytes: the reader takes it in
// many reads, so that a read inside the raster data is not the first.
std::string NoisePicture() {
  test_support::GifPicture picture = test_support::FramePicture(0);
  std::uint32_t state = 2024;
  for (auto& pixel : picture.pixels) {
    state = state * 1103515245u + 12345u;
    pixel = static_cast<std::uint8_t>((state >> 24) & 3);
  }
  return test_support::EncodeGif(picture);
}

RunOptions QuietOptions(const std::string& working_dir) {
  RunOptions options;
  options.working_dir = working_dir;
  options.extra_env = test_support::QuietDisplayEnvironment();
  return options;
}

TEST(ProgramInterruptedCallsTest, AnInterruptedOpenOrReadOfThePictureIsMadeAgain) {
  std::string why_not;
  const std::string strace = test_support::UsableStrace(why_not);
  if (strace.empty()) GTEST_SKIP() << why_not << ": no interruption is injected";
  const std::string picture = NoisePicture();

  TempDir plain;
  WriteFile(plain / "pic.gif", picture);
  const auto want = test_support::RunMaskgen({"pic.gif"}, plain.path());
  ASSERT_EQ(want.exit_status, 0) << want.err;
  const std::string want_mask = ReadFile(plain / "pic.MSK");
  ASSERT_FALSE(want_mask.empty());

  struct Case {
    const char* name;
    const char* call;
    const char* part;  // what the traced call's line holds
    int nth_of_part;   // which of the calls on the picture, from 1
  };
  const Case kCases[] = {
      {"the open of the picture", "openat", "\"pic.gif\"", 1},
      {"the first read of the picture", "read", "pic.gif>", 1},
      {"a read inside the raster data", "read", "pic.gif>", 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "pic.gif", picture);
    const RunOptions options = QuietOptions(dir.path());
    const auto calls = test_support::TraceMaskgen(strace, c.call, {}, {"pic.gif"}, options);
    int nth = 0;
    for (int i = 0, seen = 0; i < static_cast<int>(calls.size()) && nth == 0; ++i) {
      const auto& line = calls[static_cast<std::size_t>(i)].line;
      if (line.find(c.part) != std::string::npos && ++seen == c.nth_of_part) nth = i + 1;
    }
    ASSERT_GT(nth, 0) << "the traced run made fewer such calls";
    int injected = 0;
    const auto run = test_support::RunMaskgenInjected(
        strace, {std::string(c.call) + ":error=EINTR:when=" + std::to_string(nth)}, {"pic.gif"},
        options, injected);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(injected, 1);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Megabytes each: compared without printing them.
    EXPECT_TRUE(run.out == want.out) << "the listing differs; " << run.out.size() << " bytes";
    EXPECT_TRUE(ReadFile(dir / "pic.MSK") == want_mask) << "the mask file differs";
  }
}

}  // namespace
