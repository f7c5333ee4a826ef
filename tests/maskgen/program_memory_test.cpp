// The built program under an address-space limit: from a limit too small to start at all up to
// one where the run succeeds, in steps of 20 KB, every run either gives the normal result or
// stops with "Runtime error 203" (memory exhausted) and says "maskgen: out of memory" on
// standard error, never dies of a signal, and an earlier mask file is either the whole new
// mask or as it was.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maskgen/process/code_sites.h"
#include "support/program_run.h"
#include "support/sanitizer.h"
#include "support/temp_dir.h"

namespace {

using test_support::DirectoryEntries;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

constexpr const char* kOldMask = "// an earlier mask\r\n{}\r\n";

TEST(ProgramMemoryTest, EveryAddressSpaceLimitGivesTheResultOrTheOutOfMemoryStop) {
  if (test_support::BuiltWithSanitizer()) {
    GTEST_SKIP() << "a sanitizer build reserves far more address space than any limit tried";
  }
  TempDir dir;
  WriteFile(dir / "pic.gif", ReadFile(PROJECT_ROOT "/samples/shapes.gif"));
  const auto plain = test_support::RunMaskgen({"pic.gif"}, dir.path());
  ASSERT_EQ(plain.exit_status, 0);
  const std::string whole_mask = ReadFile(dir / "pic.MSK");

  // Limits every 256 KB until the program starts; then back to the last limit where it did not,
  // and every 20 KB from there up to the first run that succeeds.
  int stops = 0, fine_runs = 0;
  bool succeeded = false, fine = false, fine_started = false, loader_ran = false;
  int step = 256;
  for (int kilobytes = 1024; kilobytes <= 32 * 1024 && !succeeded; kilobytes += step) {
    SCOPED_TRACE(std::to_string(kilobytes) + " KB");
    WriteFile(dir / "pic.MSK", kOldMask);
    test_support::RunOptions options;
    options.working_dir = dir.path();
    options.extra_env = test_support::QuietDisplayEnvironment();
    const auto run = test_support::RunProgram(
        {"/bin/sh", "-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" pic.gif",
         test_support::MaskgenPath()},
        options);
    ASSERT_FALSE(run.timed_out);
    const std::string mask = ReadFile(dir / "pic.MSK");
    EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"pic.MSK", "pic.gif"}))
        << "a temporary file was left";
    if (fine) ++fine_runs;
    // Below the limit at which the system's loader first runs, the kernel cannot map the
    // program file and the loader themselves, and ends the exec with SIGSEGV: nothing of the
    // program ran, nothing was written. Past that limit a signal is always a fault.
    const bool kernel_could_not_map =
        !loader_ran && run.exit_status == 128 + 11 && run.out.empty() && run.err.empty();
    if (kernel_could_not_map) {
      EXPECT_EQ(mask, kOldMask);
      continue;
    }
    loader_ran = true;
    const bool loader_failed = run.exit_status == 127;
    switch (run.exit_status) {
      case 0:
        succeeded = true;
        EXPECT_TRUE(run.out == plain.out) << "the listing differs";
        EXPECT_TRUE(mask == whole_mask) << "the mask differs";
        break;
      case 203: {
        ++stops;
        const std::string tail = run.out.substr(run.out.size() >= 33 ? run.out.size() - 33 : 0);
        EXPECT_EQ(tail.rfind("Runtime error 203 at ", 0), 0u) << run.out.substr(0, 200);
        EXPECT_EQ(run.err, "maskgen: out of memory\n");
        EXPECT_EQ(mask, kOldMask);
        break;
      }
      case 127:
        // The system's loader could not map the C library or the first thread's data: none of
        // the program ran.
        EXPECT_TRUE(run.err.find("error while loading shared libraries") != std::string::npos ||
                    run.err.find("cannot allocate TLS data structures") != std::string::npos)
            << run.err;
        EXPECT_FALSE(fine_started) << "the loader failed above a limit that it passed";
        EXPECT_EQ(mask, kOldMask);
        break;
      default:
        ADD_FAILURE() << "exit status " << run.exit_status << " (a signal?)\n" << run.err;
        EXPECT_EQ(mask, kOldMask);
    }
    if (HasFailure()) return;
    if (!fine && !loader_failed) {
      fine = true;
      step = 20;
      succeeded = false;
      kilobytes -= 256;  // the next limit is 20 KB above the last one where the loader failed
    } else if (fine) {
      fine_started |= !loader_failed;
    }
  }
  EXPECT_TRUE(succeeded) << "no limit up to 32 MB let the run succeed";
  EXPECT_GT(stops, 0) << "no limit met the out-of-memory stop";
  EXPECT_GT(fine_runs, 10) << "the fine steps were too few to show anything";
}

// "0002:0030", as the stop's line shows a site.
std::string SiteText(maskgen::CodeSite site) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", unsigned{site.segment}, unsigned{site.offset});
  return text;
}

// The site of the out-of-memory stop that `text` ends with, or "" when it holds none.
std::string StopSite(const std::string& text) {
  const std::string line = "Runtime error 203 at ";
  const std::size_t at = text.rfind(line);
  if (at == std::string::npos || text.size() < at + line.size() + 9) return "";
  return text.substr(at + line.size(), 9);
}

// The decoder's block is the first large request of a run, and the largest before the listing.
// As the limit rises from where the program starts, there come limits at which neither the
// code table nor the string buffer can be had, then ones at which only the table can: the
// stop names the decoder's own site for each, never the standard library's. (A picture as
// wide as the frame is decoded straight into the frame and asks for no block, so the picture
// here is the smaller, interlaced one.)
TEST(ProgramMemoryTest, TheDecodersMemoryStopsAtItsOwnSites) {
  if (test_support::BuiltWithSanitizer()) {
    GTEST_SKIP() << "a sanitizer build reserves far more address space than any limit tried";
  }
  TempDir dir;
  WriteFile(dir / "pic.gif", ReadFile(PROJECT_ROOT "/samples/badge.gif"));
  const std::vector<std::string> files = {"pic.MSK", "pic.gif"};
  const std::string table = SiteText(maskgen::kSiteCodeTable);
  const std::string strings = SiteText(maskgen::kSiteStrings);
  const std::string general = SiteText(maskgen::kSiteMemory);

  std::vector<std::string> sites;  // of the stops, one per limit, lowest limit first
  bool succeeded = false;
  for (int kilobytes = 1024; kilobytes <= 32 * 1024 && !succeeded; kilobytes += 16) {
    SCOPED_TRACE(std::to_string(kilobytes) + " KB");
    WriteFile(dir / "pic.MSK", kOldMask);
    test_support::RunOptions options;
    options.working_dir = dir.path();
    options.extra_env = test_support::QuietDisplayEnvironment();
    options.time_limit_seconds = 20;
    const auto run = test_support::RunProgram(
        {"/bin/sh", "-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" pic.gif",
         test_support::MaskgenPath()},
        options);
    ASSERT_FALSE(run.timed_out);
    succeeded = run.exit_status == 0;
    if (run.exit_status != 203) continue;
    const std::string site = StopSite(run.out + run.err);
    sites.push_back(site);
    EXPECT_TRUE(site == table || site == strings || site == general) << run.out << run.err;
    EXPECT_EQ(ReadFile(dir / "pic.MSK"), kOldMask);
    EXPECT_EQ(DirectoryEntries(dir.path()), files) << "a temporary file was left";
    if (site == table || site == strings) {
      EXPECT_EQ(run.out, "Runtime error 203 at " + site + ".\r\n")
          << "the decoder stopped after the listing began";
    }
  }
  ASSERT_TRUE(succeeded) << "no limit up to 32 MB let the run succeed";
  const std::set<std::string> seen(sites.begin(), sites.end());
  EXPECT_EQ(seen.count(table), 1u) << "no limit stopped at the code table's site " << table;
  EXPECT_EQ(seen.count(strings), 1u) << "no limit stopped at the string buffer's site " << strings;
  // Whatever the table cannot have, the larger block cannot either.
  for (std::size_t i = 1; i < sites.size(); ++i) {
    EXPECT_FALSE(sites[i] == table && sites[i - 1] == strings)
        << "the code table failed at a higher limit than the string buffer";
  }
}

}  // namespace
