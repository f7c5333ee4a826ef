// The built justbin under the system's limits: an address space too small for its blocks, and a
// file-size limit that stops the records part way. Either way the run ends with its own line
// and status, never a signal, and what it says matches what DEST holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "program_test_support.h"
#include "support/run_program.h"
#include "support/sanitizer.h"
#include "support/temp_dir.h"
#include "tests/justbin/reference_justbin.h"

namespace {

using justbin_program::ConvertingLine;
using justbin_program::FindProgram;
using justbin_program::NumberedRecords;
using justbin_program::NumberedText;
using justbin_program::SameBytes;
using test_support::ProgramRun;
using test_support::ReadFile;
using test_support::RunOptions;
using test_support::RunProgram;
using test_support::TempDir;
using test_support::WriteFile;

// What a run of the plain model gives: the records of every line, and the lines cut by TABs.
struct Expected {
  std::string records;
  std::vector<std::uint64_t> cut;
  std::size_t record_size = 0;
};
Expected Modelled(const std::string& text, unsigned width) {
  Expected want;
  want.record_size = width + 1;
  std::uint64_t number = 0;
  for (const auto& line : justbin_reference::SplitLines(text)) {
    ++number;
    want.records += justbin_reference::BuildRecord(line.text, width);
    if (justbin_reference::IsCut(line.text, width)) want.cut.push_back(number);
  }
  return want;
}

// The closing line that names the lines cut by TABs (none: no line).
std::string CutReport(const std::vector<std::uint64_t>& lines) {
  if (lines.empty()) return "";
  const bool one = lines.size() == 1;
  std::string report = "justbin: " + std::to_string(lines.size()) +
                       (one ? " line is" : " lines are") +
                       " longer than the width once each TAB is 8 spaces; " +
                       (one ? "its record holds only its start: line "
                            : "their records hold only their start: lines ");
  for (std::size_t i = 0; i < lines.size() && i < 5; ++i) {
    report += (i > 0 ? ", " : "") + std::to_string(lines[i]);
  }
  return report + (lines.size() > 5 ? ", ...\n" : "\n");
}

TEST(ProgramLimits, EveryAddressSpaceLimitGivesTheResultOrTheOutOfMemoryLine) {
  if (test_support::BuiltWithSanitizer()) {
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than any limit here";
  }
  const std::string prlimit = FindProgram("prlimit");
  if (prlimit.empty()) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  struct Case {
    const char* name;
    std::string source;
    int width;
  };
  const Case kCases[] = {
      {"the bundled letter at 60, with a line cut by TABs",
       ReadFile(std::filesystem::path(PROJECT_ROOT) / "samples/letter.txt"), 60},
      {"100000 lines, records for more than one batch", NumberedText(100000), 15},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.source.empty());
    const Expected want = Modelled(c.source, static_cast<unsigned>(c.width));
    TempDir dir;
    WriteFile(dir / "in.txt", c.source);
    const std::string conv = ConvertingLine("in.txt", "out.bin", c.width);
    // Limits every 256 KB until the program starts; then back to the last limit where it did
    // not, and every 20 KB from there up to the first run that succeeds; then every 512 KB to
    // well past where the builder threads and the writer can start too. Below some limit the
    // system's loader cannot map the C library or its thread data, and the program never
    // starts: that is the loader's message and status 127.
    enum class Phase { Coarse, Fine, Past } phase = Phase::Coarse;
    int not_started = 0, out_of_memory = 0, converted = 0, fine_runs = 0;
    bool fine_started = false;
    long step = 256;
    for (long kb = 1024; kb <= 56 * 1024; kb += step) {
      SCOPED_TRACE(std::to_string(kb) + " KB");
      WriteFile(dir / "out.bin", "old records");
      RunOptions options;
      options.working_dir = dir.path();
      options.time_limit_seconds = 60;
      const auto run = RunProgram({prlimit, "--as=" + std::to_string(kb * 1024), JUSTBIN_PATH,
                                   "in.txt", "out.bin", std::to_string(c.width)},
                                  options);
      ASSERT_FALSE(run.timed_out);
      const std::string dest = ReadFile(dir / "out.bin");
      const bool loader_failed = run.exit_status == 127 && !run.err.starts_with("justbin:");
      if (phase == Phase::Fine) ++fine_runs;
      if (loader_failed) {
        ++not_started;
        ASSERT_FALSE(fine_started) << "the loader failed above a limit that it passed: " << run.err;
        EXPECT_EQ(dest, "old records");
      } else if (run.exit_status == 1) {
        ++out_of_memory;
        EXPECT_EQ(run.out, conv);
        EXPECT_EQ(run.err, "justbin: out of memory; \"out.bin\" is left as it is\n");
        EXPECT_EQ(dest, "old records");
      } else if (run.exit_status == 0) {
        ++converted;
        EXPECT_EQ(run.out, conv);
        EXPECT_EQ(run.err, CutReport(want.cut));
        EXPECT_TRUE(SameBytes(dest, want.records));
      } else {
        ADD_FAILURE() << "exit status " << run.exit_status << " (a signal?): " << run.err;
        EXPECT_EQ(dest, "old records");
      }
      if (HasFailure()) return;
      if (phase == Phase::Coarse && !loader_failed) {
        phase = Phase::Fine;
        step = 20;
        kb -= 256;  // the next limit is 20 KB above the last one where the loader failed
      } else if (phase == Phase::Fine) {
        fine_started |= !loader_failed;
        if (run.exit_status == 0) {
          phase = Phase::Past;
          step = 512;
        }
      }
    }
    EXPECT_EQ(phase, Phase::Past) << "no run succeeded";
    EXPECT_GT(fine_runs, 10) << "the fine steps were too few to show anything";
    EXPECT_GT(out_of_memory, 0) << "no limit fell where the program starts but lacks its blocks";
    EXPECT_GT(not_started, 0) << "the ladder did not start low enough";
    RecordProperty("runs", not_started + out_of_memory + converted);
  }
}

TEST(ProgramLimits, AFileSizeLimitNamesOnlyTheCutLinesWhoseRecordsAreStored) {
  // Every third line loses its last word to a TAB. Wherever the limit stops the records, the
  // closing line counts and names only the cut lines among the records in DEST, the same for
  // the records built on several threads as for the line loop of a run with echo.
  const std::string prlimit = FindProgram("prlimit");
  if (prlimit.empty()) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  constexpr int kWidth = 15;
  constexpr int kLines = 200000;  // 3.2 MB of records: several pieces, several batches
  std::string text;
  for (int i = 1; i <= kLines; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, i % 3 == 0 ? "t\t%08d x" : "line %010d", i);
    text += std::string(line) + "\r\n";
  }
  const Expected want = Modelled(text, kWidth);
  ASSERT_EQ(want.cut.size(), static_cast<std::size_t>(kLines / 3));
  TempDir dir;
  WriteFile(dir / "in.txt", text);
  const long kLimits[] = {
      11,              // inside the first record: no record, no line named
      16 * 8 + 5,      // inside record 9, of a cut line: only lines 3 and 6 are named
      1 << 20,         // exactly one batch of records
      (1 << 20) + 9,   // inside the first record after a batch
      2500000,         // inside the records of a later piece
      100 * 1000000L,  // far past the whole file: no failure
  };
  for (const long limit : kLimits) {
    const std::size_t stored = std::min<std::size_t>(static_cast<std::size_t>(limit) / 16, kLines);
    std::vector<std::uint64_t> cut_stored;
    for (const auto line : want.cut) {
      if (line <= stored) cut_stored.push_back(line);
    }
    const bool failed = stored < static_cast<std::size_t>(kLines);
    const std::string want_err =
        (failed ? "justbin: cannot write \"out.bin\": File too large\n" : "") +
        CutReport(cut_stored);
    for (const bool echo : {false, true}) {
      SCOPED_TRACE("limit " + std::to_string(limit) + (echo ? ", with /E" : ", without echo"));
      std::vector<std::string> argv = {prlimit,      "--fsize=" + std::to_string(limit),
                                       JUSTBIN_PATH, "in.txt",
                                       "out.bin",    std::to_string(kWidth)};
      if (echo) argv.push_back("/E");
      RunOptions options;
      options.working_dir = dir.path();
      options.time_limit_seconds = 60;
      const ProgramRun run = RunProgram(argv, options);
      ASSERT_FALSE(run.timed_out);
      EXPECT_EQ(run.exit_status, failed ? 1 : 0);
      EXPECT_EQ(run.err, want_err);
      EXPECT_TRUE(SameBytes(ReadFile(dir / "out.bin"), want.records.substr(0, stored * 16)));
    }
  }
}

}  // namespace
