// The bundled sample pictures decode whole, and the built program finds in them the number of
// background runs that samples/make-samples worked out from the pixels it drew.
#include <string>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

TEST(ProgramSamplesTest, SamplesDecodeWholeWithTheRunsTheirMakerDrew) {
  struct Case {
    const char* name;
    const char* mask;
    const char* count;
  };
  const Case kCases[] = {{"shapes.gif", "shapes.MSK", "707"}, {"badge.gif", "badge.MSK", "170"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / c.name, ReadFile(std::string(PROJECT_ROOT "/samples/") + c.name));
    const auto run = test_support::RunMaskgen({c.name}, dir.path());
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.substr(0, run.out.find("\r\n") + 2),
              std::string("Nb of lines:") + c.count + "\r\n");
    const std::string mask = ReadFile(dir / c.mask);
    const std::string head =
        std::string("// This Is the MAsk File of ") + c.name + "\r\n// Nb of lines:" + c.count;
    EXPECT_EQ(mask.substr(0, head.size()), head);
  }
}

}  // namespace
