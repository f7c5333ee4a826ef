// The built justbin run from shell scripts, through a real shell: what an empty variable, an
// unquoted hexadecimal width and a text wrapped by fmt first come to.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program_test_support.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using justbin_program::ConvertingLine;
using justbin_program::Record;
using justbin_program::RunJustbin;
using test_support::FileExists;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// Runs `script` with /bin/sh in `dir`, the built justbin as $0.
test_support::ProgramRun RunScript(const TempDir& dir, const std::string& script) {
  test_support::RunOptions options;
  options.working_dir = dir.path();
  options.time_limit_seconds = 60;
  return test_support::RunProgram({"/bin/sh", "-c", script, JUSTBIN_PATH}, options);
}

TEST(ProgramScripts, AScriptThatLosesAWordStopsThere) {
  // `set -e` stops the script at the failed run: nothing after it takes records for written.
  struct Case {
    const char* name;
    const char* script;
    const char* missing;
  };
  const Case kCases[] = {
      {"an empty width variable", "set -e; W=; \"$0\" in.txt out.bin $W; echo carried on", "WIDTH"},
      {"an empty destination variable", "set -e; D=; \"$0\" in.txt $D 10; echo carried on",
       "WIDTH"},
      {"both names empty", "set -e; S=; D=; \"$0\" $S $D 10; echo carried on", "DEST"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "in.txt", "one two\r\n");
    const auto run = RunScript(dir, c.script);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out.find("carried on"), std::string::npos);
    EXPECT_NE(run.out.find(" Source Dest Taille [/E]\r\n"), std::string::npos)
        << "the usage screen is shown as ever";
    EXPECT_EQ(run.err,
              std::string("justbin: missing ") + c.missing + " (justbin --help for help)\n");
    EXPECT_FALSE(FileExists(dir / "out.bin"));
  }
}

TEST(ProgramScripts, AnUnquotedHexadecimalWidthIsRefusedWithTheWayToQuoteIt) {
  TempDir dir;
  WriteFile(dir / "in.txt", "one two\r\n");
  // Unquoted, the shell expands $3 to nothing and hands over "C".
  const auto unquoted = RunScript(dir, "\"$0\" in.txt out.bin $3C");
  ASSERT_FALSE(unquoted.timed_out);
  EXPECT_EQ(unquoted.exit_status, 1);
  EXPECT_EQ(unquoted.out, "");
  EXPECT_EQ(unquoted.err,
            "justbin: the width \"C\" is not a whole number from 0 to 255\n"
            "justbin: for a hexadecimal width, quote it: '$3C' (the shell turns an unquoted $3C "
            "into C)\n");
  EXPECT_FALSE(FileExists(dir / "out.bin"));

  // Quoted as the line says, the same width is 60.
  const auto quoted = RunScript(dir, "\"$0\" in.txt out.bin '$3C'");
  ASSERT_FALSE(quoted.timed_out);
  EXPECT_EQ(quoted.exit_status, 0);
  EXPECT_EQ(quoted.err, "");
  EXPECT_EQ(ReadFile(dir / "out.bin"), Record("one" + std::string(54, ' ') + "two", 60));
}

// A text of a few long lines: paragraphs of words, and a word longer than a record nowhere.
std::string LongLinedText() {
  const char* const kWords[] = {"alpha", "be", "gamma", "delta", "epsilon", "z", "theta"};
  std::string text;
  for (int paragraph = 0; paragraph < 3; ++paragraph) {
    for (int i = 0; i < 90 + 40 * paragraph; ++i) {
      if (i > 0) text += ' ';
      text += kWords[(i * 5 + paragraph) % 7];
    }
    text += "\n\n";
  }
  return text;
}

TEST(ProgramScripts, FmtWrapsLongLinesFirstThroughAPipe) {
  TempDir dir;
  WriteFile(dir / "text.txt", LongLinedText());
  // On its own the text is refused at its first line.
  const auto direct = RunJustbin(dir, {"text.txt", "direct.bin", "60"});
  ASSERT_FALSE(direct.timed_out);
  EXPECT_EQ(direct.exit_status, 1);

  // Wrapped by fmt and read from the pipe: every line converted, the same records as from a
  // file holding fmt's lines.
  const auto piped = RunScript(dir, "fmt -w 60 text.txt | \"$0\" /dev/stdin text.bin 60");
  ASSERT_FALSE(piped.timed_out);
  EXPECT_EQ(piped.exit_status, 0) << piped.err;
  EXPECT_EQ(piped.out, ConvertingLine("/dev/stdin", "text.bin", 60));
  EXPECT_EQ(piped.err, "");

  const auto wrapped = RunScript(dir, "fmt -w 60 text.txt >wrapped.txt");
  ASSERT_EQ(wrapped.exit_status, 0) << wrapped.err;
  const std::string lines = ReadFile(dir / "wrapped.txt");
  const auto from_file = RunJustbin(dir, {"wrapped.txt", "file.bin", "60"});
  ASSERT_EQ(from_file.exit_status, 0) << from_file.err;
  const std::string records = ReadFile(dir / "text.bin");
  EXPECT_EQ(records, ReadFile(dir / "file.bin"));
  const auto line_count = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
  EXPECT_GT(line_count, 10u);
  EXPECT_EQ(records.size(), line_count * 61);
  // A full line of the first paragraph is justified to exactly 60 characters.
  ASSERT_GE(records.size(), 61u);
  EXPECT_EQ(records.substr(0, 61).find('\0'), 60u);
  EXPECT_NE(records[59], ' ');
}

}  // namespace

// The README's line for long lines: a paragraph indented with a TAB keeps every word. fmt alone
// keeps the TAB, which the justified line widens to 8 spaces and the record cuts.
TEST(ProgramScripts, ExpandBeforeFmtKeepsEveryWordOfAnIndentedParagraph) {
  TempDir dir;
  std::string text = "\t";
  std::vector<std::string> words;
  for (int i = 0; i < 40; ++i) {
    words.push_back("word" + std::to_string(i));
    text += words.back() + (i % 15 == 14 ? "\n\t" : " ");
  }
  text += "end\n";
  words.push_back("end");
  WriteFile(dir / "text.txt", text);

  const auto readme = RunScript(dir, "expand text.txt | fmt -w 60 | \"$0\" /dev/stdin text.bin 60");
  ASSERT_FALSE(readme.timed_out);
  EXPECT_EQ(readme.exit_status, 0) << readme.err;
  EXPECT_EQ(readme.err, "");
  std::string records = ReadFile(dir / "text.bin");
  std::replace(records.begin(), records.end(), '\0', ' ');
  std::size_t at = 0;
  for (const std::string& word : words) {
    at = records.find(word + ' ', at);
    ASSERT_NE(at, std::string::npos) << word << " is missing from the records";
  }

  const auto fmt_alone = RunScript(dir, "fmt -w 60 text.txt | \"$0\" /dev/stdin cut.bin 60");
  ASSERT_FALSE(fmt_alone.timed_out);
  EXPECT_NE(fmt_alone.err.find("longer than the width once each TAB is 8 spaces"),
            std::string::npos)
      << "fmt alone no longer loses text, and the test shows nothing: " << fmt_alone.err;
}
