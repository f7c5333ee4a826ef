// Where the built justbin cuts its source into pieces: the source is read in pieces of 512 KB
// (the builder threads' pieces, and eight of the line loop's reads), and a line end split
// between two pieces, or a line longer than a piece, must read as it does anywhere else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_test_support.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tests/justbin/reference_justbin.h"

namespace {

constexpr int kWidth = justbin_program::kNumberedWidth;
using justbin_program::ConvertingLine;
using justbin_program::NumberedRecords;
using justbin_program::NumberedText;
using justbin_program::RunJustbin;
using justbin_program::SameBytes;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

constexpr std::size_t kPiece = std::size_t{1} << 19;
// 30840 numbered lines of 17 bytes with their CR LF fill the first piece but for 8 bytes.
constexpr int kNumbered = 30840;

TEST(ProgramPieces, ALineEndSplitBetweenPiecesThenALineLongerThanAPiece) {
  // The first piece ends with the CR of "abc def", after the numbered lines. What comes next
  // starts the second piece: the LF of that CR (one line end, not an empty line), or at once
  // the next line. Then `after` lines, and a line of 600,000 characters, longer than a piece:
  // the run ends on it with its true line number, and no record is made of anything else.
  const std::string long_line = "x " + std::string(600000 - 2, 'y');
  struct Case {
    const char* name;
    std::string split;  // what follows the CR that ends the first piece
    int after;          // numbered lines between the split and the long line
  };
  const Case kCases[] = {
      {"CR | LF, then the long line", "\n", 0},
      {"CR | LF, then two lines and the long line", "\n", 2},
      {"CR | the long line", "", 0},
      {"CR | two lines and the long line", "", 2},
  };
  for (const bool echo : {false, true}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (echo ? ", with /E" : ", without echo"));
      std::string text = NumberedText(kNumbered) + "abc def\r";
      ASSERT_EQ(text.size(), kPiece);
      text += c.split;
      std::string records =
          NumberedRecords(kNumbered) + justbin_reference::BuildRecord("abc def", kWidth);
      for (int i = 1; i <= c.after; ++i) {
        text += "two words " + std::to_string(i) + "\r\n";
        records += justbin_reference::BuildRecord("two words " + std::to_string(i), kWidth);
      }
      text += long_line + "\r\nnever read\r\n";
      const int long_number = kNumbered + 1 + c.after + 1;

      TempDir dir;
      WriteFile(dir / "in.txt", text);
      std::vector<std::string> words = {"in.txt", "out.bin", std::to_string(kWidth)};
      if (echo) words.push_back("/E");
      const auto run = RunJustbin(dir, words);
      ASSERT_FALSE(run.timed_out);
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_TRUE(run.out.starts_with(ConvertingLine("in.txt", "out.bin", kWidth)));
      const std::string too_long =
          "Error in line " + std::to_string(long_number) + " (length>15) so Exiting!\r\n";
      EXPECT_TRUE(run.out.ends_with(too_long)) << run.out.substr(run.out.size() - 200);
      if (echo) {
        const std::string last_echo =
            std::to_string(long_number - 1) + ": " +
            (c.after > 0 ? "two words " + std::to_string(c.after) : std::string("abc def"));
        EXPECT_TRUE(run.out.ends_with(last_echo + "\r\n" + too_long));
      }
      EXPECT_EQ(run.err, "justbin: line " + std::to_string(long_number) +
                             " has 600000 characters without its trailing spaces; the width is "
                             "15\n");
      EXPECT_TRUE(SameBytes(ReadFile(dir / "out.bin"), records));
    }
  }
}

}  // namespace
