// The built justbin from the command line to the exit status: the usage screen byte for byte,
// the converting line, the echo lines, the width word, and every way out with what it leaves
// on the console and in the record file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "program_test_support.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tests/justbin/reference_justbin.h"
#include "tests/justbin/width_word_cases.h"

namespace {

using justbin_program::ConvertingLine;
using justbin_program::Record;
using justbin_program::RunJustbin;
using justbin_program::SameBytes;
using justbin_program::UsageScreen;
using justbin_program::Zeros;
using test_support::FileExists;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// Starts the program with zero, one and two words, then once through a symbolic link, and expects
// the same screen each time, since the path in it is resolved. Only the stderr line differs,
// naming the first word of SOURCE DEST WIDTH that is absent: with in.txt alone it is DEST.
TEST(ProgramRun, UsageScreenAndTheMissingWordWhenFewerThanThreeWords) {
  // A run that converts nothing is no success: a script whose width variable came out empty
  // must not go on as if the records were written.
  const std::string program = std::filesystem::canonical(JUSTBIN_PATH).string();
  struct Case {
    const char* name;
    std::string argv0;  // how the program is started; the screen always shows its real path
    std::vector<std::string> words;
    // The first absent word, as the stderr line spells it.
    std::string missing;
  };
  const Case kCases[] = {
      {"no word", JUSTBIN_PATH, {}, "SOURCE"},
      {"one word", JUSTBIN_PATH, {"in.txt"}, "DEST"},
      {"two words", JUSTBIN_PATH, {"in.txt", "out.bin"}, "WIDTH"},
      {"started through a link, by a relative name", "./jb", {"in.txt", "out.bin"}, "WIDTH"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "in.txt", "one two\r\n");
    // DEST holds bytes before the run, so a program that opened it for writing too early would
    // leave it empty and fail the last check.
    WriteFile(dir / "out.bin", "kept");
    // The link is made in each case but used only by the last one, whose "./jb" is relative and is
    // found because the run's working directory is this temporary directory.
    ASSERT_EQ(symlink(program.c_str(), (dir / "jb").c_str()), 0);
    // The argument list is put together by hand here because the name the program is started by is
    // itself part of the case.
    std::vector<std::string> argv = {c.argv0};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    test_support::RunOptions options;
    options.working_dir = dir.path();
    options.time_limit_seconds = 60;
    const auto run = test_support::RunProgram(argv, options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, UsageScreen(program));
    EXPECT_EQ(run.err, "justbin: missing " + c.missing + " (justbin --help for help)\n");
    EXPECT_EQ(ReadFile(dir / "out.bin"), "kept") << "nothing is opened or created";
  }
}

TEST(ProgramRun, AnEmptyThirdWordIsRefusedAsAWidth) {
  // The shell's words are used whole: an empty word counts, so the empty width is refused
  // rather than the usage screen shown.
  TempDir dir;
  // The source exists and would fit, so the refusal checked below can only come from the width
  // word.
  WriteFile(dir / "in.txt", "one two\r\n");
  const auto run = RunJustbin(dir, {"in.txt", "out.bin", ""});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "justbin: the width \"\" is not a whole number from 0 to 255\n");
}

TEST(ProgramRun, ConvertingLineAlignsNamesInTwelveColumns) {
  // 96 letters and ".txt" make 100 characters, still within the 255 bytes that common Linux file
  // systems allow for one name.
  const std::string long_name = std::string(96, 's') + ".txt";  // longer than 79 characters
  struct Case {
    const char* name;
    std::string source, dest;
    std::string want_out;
  };
  // Each name is right-aligned in 12 columns, with one space before the first field and two after
  // the arrow. "in.txt" has 6 characters, so 6 spaces of padding and the fixed one give 7 after
  // the colon; "out.bin" has 7, so 5 and the fixed two give 7 after the arrow. A longer name gets
  // no padding and pushes the rest to the right.
  const Case kCases[] = {
      {"short names get spaces in front", "in.txt", "out.bin",
       "Converting:       in.txt   ->       out.bin   (10)\r\n"},
      {"11 characters", "eleven.text", "eleven.bins",
       "Converting:  eleven.text   ->   eleven.bins   (10)\r\n"},
      {"12 characters fill the field", "source12.txt", "records1.bin",
       "Converting: source12.txt   ->  records1.bin   (10)\r\n"},
      {"20 characters are written whole and shift the rest", "a-source-of-20ch.txt",
       "twenty-characters.bn",
       "Converting: a-source-of-20ch.txt   ->  twenty-characters.bn   (10)\r\n"},
      {"a name with a space is one word", "my text.txt", "my rec.bin",
       "Converting:  my text.txt   ->    my rec.bin   (10)\r\n"},
      {"a name of 100 characters is neither cut nor refused", long_name, "out.bin",
       "Converting: " + long_name + "   ->       out.bin   (10)\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / c.source, "one two\r\n");
    // Names go in as separate arguments with no shell between, so "my text.txt" stays one word
    // without quoting.
    const auto run = RunJustbin(dir, {c.source, c.dest, "10"});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, c.want_out);
    EXPECT_EQ(run.err, "");
    // The three letters of each word leave 4 of the 10 columns for the single gap. However long
    // the names are, the record is the same.
    EXPECT_EQ(ReadFile(dir / c.dest), Record("one    two", 10));
  }
}

// Covers the echo together with the record of each line, because the two differ: the echo shows
// the text with its TAB and its single spaces, while the record holds the justified form.
TEST(ProgramRun, EchoLinesShowEachLineAsReadBeforeItsRecord) {
  TempDir dir;
  WriteFile(dir / "in.txt",
            "one two three four\r\n"  // the worked example
            "\r\n"                    // blank
            "   \r\n"                 // spaces only
            "Hello\r\n"               // no space: copied whole
            "a\tb c\r\n");            // TAB: 8 spaces, the text runs past the record
  const auto run = RunJustbin(dir, {"in.txt", "out.bin", "25", "/E"});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0);
  // The empty line and the line of three spaces echo alike, as two spaces after the usual colon
  // and space, and both give the record of a single space.
  EXPECT_EQ(run.out, ConvertingLine("in.txt", "out.bin", 25) +
                         "1: one two three four\r\n"
                         "2:   \r\n"
                         "3:   \r\n"
                         "4: Hello\r\n"
                         "5: a\tb c\r\n");
  EXPECT_EQ(run.err,
            "justbin: 1 line is longer than the width once each TAB is 8 spaces; its record "
            "holds only its start: line 5\n");
  EXPECT_EQ(ReadFile(dir / "out.bin"), Record("one   two   three    four", 25) + Record(" ", 25) +
                                           Record(" ", 25) + Record("Hello", 25) + "a" +
                                           std::string(8, ' ') + "b" + std::string(16, ' '));
}

TEST(ProgramRun, OnlyAFourthWordOfExactlySlashEEchoesAndAnyOtherIsNamed) {
  // Any other fourth word leaves the echo off, as ever, and standard error says why; words
  // after the fourth are counted there as ignored.
  struct Case {
    // What follows SOURCE DEST WIDTH on the command line; the first entry is the fourth word.
    std::vector<std::string> more_words;
    bool echo;
    std::string err;
  };
  // An unknown fourth word is reported but is not an error: the run still converts and ends with
  // status 0.
  auto not_echo = [](const std::string& word) {
    return "justbin: the fourth word \"" + word +
           "\" is not /E, so no line is echoed; only /E (or /e) echoes\n";
  };
  // Takes the number and its noun together, so the caller picks "1 more word" or "2 more words".
  auto ignored = [](const std::string& count_words) {
    return "justbin: " + count_words +
           " ignored: justbin takes SOURCE DEST WIDTH [/E], one text a run\n";
  };
  // The comparison is with the whole word: "/Echo" and "/E " with a trailing space do not count,
  // and an empty fourth word is reported like any other. With "x" and "/E" the echo stays off
  // because /E is in fifth place, and the two messages come in the order of the words they are
  // about.
  const Case kCases[] = {
      {{}, false, ""},
      {{"/E"}, true, ""},
      {{"/e"}, true, ""},
      {{"/E", "x"}, true, ignored("1 more word")},
      {{"/E", "a.txt", "b.txt"}, true, ignored("2 more words")},
      {{"/E", ""}, true, ignored("1 more word")},
      {{"/Echo"}, false, not_echo("/Echo")},
      {{"/echo"}, false, not_echo("/echo")},
      {{"-E"}, false, not_echo("-E")},
      {{"-e"}, false, not_echo("-e")},
      {{"E"}, false, not_echo("E")},
      {{"x", "/E"}, false, not_echo("x") + ignored("1 more word")},
      {{"/E "}, false, not_echo("/E ")},
      {{""}, false, not_echo("")},
  };
  for (const auto& c : kCases) {
    // The cases have no names, so a failure is labelled with the printed word list, which also
    // makes empty words and trailing spaces visible.
    SCOPED_TRACE(testing::PrintToString(c.more_words));
    TempDir dir;
    WriteFile(dir / "in.txt", "one two\r\nthree\r\n");
    std::vector<std::string> words = {"in.txt", "out.bin", "10"};
    words.insert(words.end(), c.more_words.begin(), c.more_words.end());
    const auto run = RunJustbin(dir, words);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, ConvertingLine("in.txt", "out.bin", 10) +
                           (c.echo ? "1: one two\r\n2: three\r\n" : ""));
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(ReadFile(dir / "out.bin"), Record("one    two", 10) + Record("three", 10));
  }
}

// Runs the shared table of width words. An accepted word must give its number in the converting
// line and, where a line fits, in the length of the record; a refused one must leave the console
// empty and DEST absent.
TEST(ProgramRun, WidthWordGivesTheWidthOrIsRefusedBeforeAnythingIsOpened) {
  const std::string kQuoteHexLine =
      "justbin: for a hexadecimal width, quote it: '$3C' (the shell turns an unquoted $3C into "
      "C)\n";
  for (const auto& c : justbin_cases::kWidthWords) {
    SCOPED_TRACE(std::string("\"") + c.word + '"');
    TempDir dir;
    // A line that fits every width from 7 on shows the width in its record too.
    const int width = c.width.value_or(0);
    // "one two" has 7 characters, so a smaller width would end the run with the line-too-long
    // error. Those widths get an empty source instead, which ends with status 0 even for width 0.
    const bool with_line = c.width && width >= 7;
    WriteFile(dir / "in.txt", with_line ? "one two\r\n" : "");
    const auto run = RunJustbin(dir, {"in.txt", "out.bin", c.word});
    ASSERT_FALSE(run.timed_out);
    if (c.width) {
      EXPECT_EQ(run.exit_status, 0);
      // The line shows the width as a decimal number, whatever spelling the word used.
      EXPECT_EQ(run.out, ConvertingLine("in.txt", "out.bin", width));
      EXPECT_EQ(run.err, "");
      // The two words have 6 letters and the gap takes the rest: 1 space at width 7, 249 at width
      // 255. The subtraction is reached only when the width is at least 7, so the count cannot go
      // below zero.
      EXPECT_EQ(
          ReadFile(dir / "out.bin"),
          with_line ? Record(std::string("one").append(width - 6, ' ').append("two"), width) : "");
    } else {
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_EQ(run.out, "");
      // Letters that the shell may have left of an unquoted $3C get a hint to quote it.
      EXPECT_EQ(run.err, std::string("justbin: the width \"") + c.word +
                             "\" is not a whole number from 0 to 255\n" +
                             (c.shell_left_hex ? kQuoteHexLine : ""));
      // DEST did not exist before the run, so its absence shows that the width is judged before
      // any file is created.
      EXPECT_FALSE(FileExists(dir / "out.bin"));
    }
  }
}

// Each case gives the files before the run, the words, and all that can be seen afterwards:
// status, both streams and DEST. A file that is absent and a file that is empty are different
// results here, so the file fields are optional.
TEST(ProgramRun, EveryWayOutWithItsStatusConsoleAndRecords) {
  const std::string kMissing = "justbin: cannot open \"missing.txt\": No such file or directory\n";
  struct Case {
    const char* name;
    // Not set means that no in.txt is written, whereas an empty string writes an empty file.
    std::optional<std::string> source;       // in.txt, or none
    std::optional<std::string> dest_before;  // out.bin before the run, or none
    std::vector<std::string> words;
    int want_status;
    std::string want_out;
    std::string want_err;
    std::optional<std::string> want_dest;  // out.bin after the run, or none
  };
  const std::string conv10 = ConvertingLine("in.txt", "out.bin", 10);
  const std::string conv20 = ConvertingLine("in.txt", "out.bin", 20);
  // The lines have 10, 11, 27 and 6 characters. At width 20 the third is the first that does not
  // fit, so the run must stop there with two records and leave the fourth line without one.
  const std::string three_lines =
      "first line\r\nsecond line\r\nthis third line is too long\r\nfourth\r\n";
  // After the line-too-long line, standard error says how long the line is.
  auto length_line = [](int line, int length, int width) {
    // The length is that of the whole line, however far it goes beyond the width: 260 is reported
    // for a width of 250.
    return "justbin: line " + std::to_string(line) + " has " + std::to_string(length) +
           " characters without its trailing spaces; the width is " + std::to_string(width) + "\n";
  };
  // "first" and "line" leave 11 of 20 columns for the gap, "second" and "line" leave 10.
  const std::string two_records = Record("first" + std::string(11, ' ') + "line", 20) +
                                  Record("second" + std::string(10, ' ') + "line", 20);
  // Records are one byte longer than the width, and zero bytes fill what the text leaves: at width
  // 10 "Hello" is followed by 6. At width 0 the length check comes first, so "word" is too long, a
  // blank line gets the message about justification, and an empty source ends well. "eleven char"
  // would be justified but for its FDh mark; it is copied instead, 11 characters and 20 zeros at
  // width 30.
  const Case kCases[] = {
      {"end of the source",
       "one two\r\nthree\r\n",
       std::nullopt,
       {"in.txt", "out.bin", "10"},
       0,
       conv10,
       "",
       Record("one    two", 10) + Record("three", 10)},
      {"last line without a line end",
       "one two\r\nthree",
       std::nullopt,
       {"in.txt", "out.bin", "10"},
       0,
       conv10,
       "",
       Record("one    two", 10) + Record("three", 10)},
      {"an empty source", "", "old records", {"in.txt", "out.bin", "10"}, 0, conv10, "", ""},
      {"Ctrl-Z first",
       "\x1Aone two\r\n",
       std::nullopt,
       {"in.txt", "out.bin", "10"},
       0,
       conv10,
       "",
       ""},
      {"Ctrl-Z in a line ends the text after its record",
       "one two\x1Athree\r\n",
       std::nullopt,
       {"in.txt", "out.bin", "10"},
       0,
       conv10,
       "",
       Record("one    two", 10)},
      {"line 3 too long: 2 records",
       three_lines,
       std::nullopt,
       {"in.txt", "out.bin", "20"},
       1,
       conv20 + "Error in line 3 (length>20) so Exiting!\r\n",
       length_line(3, 27, 20),
       two_records},
      {"line 3 too long, echo of lines 1 and 2 first",
       three_lines,
       std::nullopt,
       {"in.txt", "out.bin", "20", "/E"},
       1,
       conv20 + "1: first line\r\n2: second line\r\nError in line 3 (length>20) so Exiting!\r\n",
       length_line(3, 27, 20),
       two_records},
      {"Dest is emptied even when line 1 is too long",
       "too long for five\r\n",
       "old records",
       {"in.txt", "out.bin", "5"},
       1,
       ConvertingLine("in.txt", "out.bin", 5) + "Error in line 1 (length>5) so Exiting!\r\n",
       length_line(1, 17, 5),
       ""},
      {"width 0, blank first line",
       "\r\nmore\r\n",
       std::nullopt,
       {"in.txt", "out.bin", "0"},
       1,
       ConvertingLine("in.txt", "out.bin", 0) +
           "ASCII => BIN without Justification not implented yet!\r\n",
       "",
       ""},
      {"width 0, first line not blank",
       "word\r\n",
       std::nullopt,
       {"in.txt", "out.bin", "0"},
       1,
       ConvertingLine("in.txt", "out.bin", 0) + "Error in line 1 (length>0) so Exiting!\r\n",
       length_line(1, 4, 0),
       ""},
      {"width 0, no line at all",
       "",
       std::nullopt,
       {"in.txt", "out.bin", "0"},
       0,
       ConvertingLine("in.txt", "out.bin", 0),
       "",
       ""},
      {"Source missing, Dest left as it is",
       std::nullopt,
       "old records",
       {"missing.txt", "out.bin", "10"},
       1,
       "File \"missing.txt\" Not Found!\r\n",
       kMissing,
       "old records"},
      {"Source missing, Dest not created",
       std::nullopt,
       std::nullopt,
       {"missing.txt", "out.bin", "10"},
       1,
       "File \"missing.txt\" Not Found!\r\n",
       kMissing,
       std::nullopt},
      {"a line longer than 250 is measured whole",
       std::string(260, 'x') + "\r\n",
       std::nullopt,
       {"in.txt", "out.bin", "250"},
       1,
       ConvertingLine("in.txt", "out.bin", 250) + "Error in line 1 (length>250) so Exiting!\r\n",
       length_line(1, 260, 250),
       ""},
      {"trailing spaces of a long line are trimmed",
       std::string(250, 'x') + "          \r\n",
       std::nullopt,
       {"in.txt", "out.bin", "250"},
       0,
       ConvertingLine("in.txt", "out.bin", 250),
       "",
       Record(std::string(250, 'x'), 250)},
      {"width 255: a full line and a blank one",
       [] {
         // 127 pairs of "a " and the final "b" make exactly 255 characters, the largest width
         // there is.
         std::string line;
         for (int i = 0; i < 127; ++i) line += "a ";
         return line + "b\r\n\r\n";
       }(),
       std::nullopt,
       {"in.txt", "out.bin", "255"},
       0,
       ConvertingLine("in.txt", "out.bin", 255),
       "",
       [] {
         // The same text as the source line: it already fills the width, so no gap has a space to
         // gain.
         std::string line;
         for (int i = 0; i < 127; ++i) line += "a ";
         return Record(line + "b", 255) + Record(" ", 255);
       }()},
      {"LF ends a line, LF CR is two line ends",
       "one two\nthree four\n\rx y\r\n",
       std::nullopt,
       {"in.txt", "out.bin", "10"},
       0,
       conv10,
       "",
       Record("one    two", 10) + Record("three four", 10) + Record(" ", 10) +
           Record("x        y", 10)},
      {"a copied line keeps its last character",
       "Hello\r\nx\r\n",
       std::nullopt,
       {"in.txt", "out.bin", "10"},
       0,
       conv10,
       "",
       "Hello" + Zeros(6) + "x" + Zeros(10)},
      {"a final FDh mark is left out, the rest copied",
       "eleven char\xFD\r\n",
       std::nullopt,
       {"in.txt", "out.bin", "30"},
       0,
       ConvertingLine("in.txt", "out.bin", 30),
       "",
       "eleven char" + Zeros(20)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The directory is new for each case, so a file that is not written here is really absent when
    // the program starts.
    if (c.source) WriteFile(dir / "in.txt", *c.source);
    if (c.dest_before) WriteFile(dir / "out.bin", *c.dest_before);
    const auto run = RunJustbin(dir, c.words);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, c.want_status);
    EXPECT_EQ(run.out, c.want_out);
    EXPECT_EQ(run.err, c.want_err);
    if (c.want_dest) {
      EXPECT_EQ(ReadFile(dir / "out.bin"), *c.want_dest);
    } else {
      EXPECT_FALSE(FileExists(dir / "out.bin"));
    }
    if (c.source) {
      EXPECT_EQ(ReadFile(dir / "in.txt"), *c.source) << "Source is never written";
    }
  }
}

// A TAB counts as one character when a line is measured against the width but becomes 8 spaces in
// a justified record, so a line that passes the length check can still lose its end. Such lines
// are listed on standard error after the run, and the status stays 0.
TEST(ProgramRun, LinesCutShortByTabsAreNamedAtTheEnd) {
  const std::string letter = ReadFile(std::filesystem::path(PROJECT_ROOT) / "samples/letter.txt");
  std::string many_cut;  // lines 2, 4, ..., 14 lose their last word
  // At width 10 the gap of "a\tb c" grows to 6 spaces, which with the TAB's 8 makes 17 bytes for a
  // record of 11. The odd lines have no TAB and fit.
  for (int i = 1; i <= 14; ++i) many_cut += i % 2 == 0 ? "a\tb c\r\n" : "a b\r\n";
  struct Case {
    const char* name;
    std::string source;
    int width;
    std::string want_err;
  };
  // A line is reported only if more than spaces is lost. "ab cd" and its TAB come to 13 bytes
  // against a record of 7, yet both words are kept, so nothing is said. "a\tb" has no space and is
  // copied without widening its TAB, so it fits a width of 3.
  const Case kCases[] = {
      {"a TAB pushes the last word out", "one two\r\na\tb c\r\n", 20,
       "justbin: 1 line is longer than the width once each TAB is 8 spaces; its record holds "
       "only its start: line 2\n"},
      {"the bundled letter at 40 loses \"read.\"", letter, 40,
       "justbin: 1 line is longer than the width once each TAB is 8 spaces; its record holds "
       "only its start: line 10\n"},
      {"seven lines: the first five are named", many_cut, 10,
       "justbin: 7 lines are longer than the width once each TAB is 8 spaces; their records "
       "hold only their start: lines 2, 4, 6, 8, 10, ...\n"},
      {"only the spaces of a trailing TAB are lost", "ab cd\t\r\n", 6, ""},
      {"a TAB in a copied line stays one byte", "a\tb\r\n", 3, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "in.txt", c.source);
    const auto run = RunJustbin(dir, {"in.txt", "out.bin", std::to_string(c.width)});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, ConvertingLine("in.txt", "out.bin", c.width));
    EXPECT_EQ(run.err, c.want_err);
  }
  // The records stay as the record format makes them: "a", a TAB's 8 spaces, "b" and the
  // first 11 spaces of the gap fill the 21 bytes.
  TempDir dir;
  WriteFile(dir / "in.txt", "a\tb c\r\n");
  ASSERT_EQ(RunJustbin(dir, {"in.txt", "out.bin", "20"}).exit_status, 0);
  EXPECT_EQ(ReadFile(dir / "out.bin"), std::string("a").append(8, ' ').append("b").append(11, ' '));
}

// The console line says "Not Found" whatever the cause, and the system's own reason appears only
// on standard error. In none of the cases may DEST be created.
TEST(ProgramRun, SourceNamesTheSystemRefusesGiveItsReason) {
  // Linux file systems commonly allow 255 bytes for one name, so 300 fails at the open with a
  // reason of its own rather than as a missing file.
  const std::string too_long = std::string(300, 'n');  // more than a name may hold
  struct Case {
    const char* name;
    std::string source;
    std::string want_reason;
  };
  const Case kCases[] = {
      {"name too long", too_long, "File name too long"},
      {"a directory", "adir", "Is a directory"},
      {"a path through a file", "in.txt/x", "Not a directory"},
      {"no access", "locked.txt", "Permission denied"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "in.txt", "one two\r\n");
    WriteFile(dir / "locked.txt", "one two\r\n");
    ASSERT_EQ(chmod((dir / "locked.txt").c_str(), 0), 0);
    // File permission bits do not stop root from reading, so the case is tried only when access
    // confirms that this user is refused.
    if (c.want_reason == "Permission denied" && access((dir / "locked.txt").c_str(), R_OK) == 0) {
      continue;  // run with the power to read anything: this case cannot be shown here
    }
    // On Linux a plain read-only open of a directory succeeds and only reading from it fails, so
    // this case needs the directory noticed before DEST is created.
    ASSERT_EQ(mkdir((dir / "adir").c_str(), 0755), 0);
    const auto run = RunJustbin(dir, {c.source, "out.bin", "10"});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "File \"" + c.source + "\" Not Found!\r\n");
    EXPECT_EQ(run.err, "justbin: cannot open \"" + c.source + "\": " + c.want_reason + "\n");
    EXPECT_FALSE(FileExists(dir / "out.bin"));
  }
}

TEST(ProgramRun, LineNumbersDoNotWrapAt65536) {
  // 65536 lines that fit, then one that does not: its true number is in the message.
  TempDir dir;
  std::string source;
  for (int i = 0; i < 65536; ++i) source += "ab\r\n";
  source += "abc\r\n";
  WriteFile(dir / "in.txt", source);
  // With the echo on, the numbers on both sides of the 16-bit boundary are seen too, not just the
  // one in the error message.
  const auto run = RunJustbin(dir, {"in.txt", "out.bin", "2", "/E"});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 1);
  const std::string tail =
      "65535: ab\r\n65536: ab\r\nError in line 65537 (length>2) so Exiting!\r\n";
  // The sizes are unsigned, so on a shorter output the subtraction below would wrap round and
  // substr would throw; stopping here gives a readable failure.
  ASSERT_GE(run.out.size(), tail.size());
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
  EXPECT_EQ(run.err,
            "justbin: line 65537 has 3 characters without its trailing spaces; the width is 2\n");
  std::string records;
  for (int i = 0; i < 65536; ++i) records += "ab" + Zeros(1);  // a copied line keeps both letters
  EXPECT_TRUE(SameBytes(ReadFile(dir / "out.bin"), records));
}

// A text of a few megabytes: lines of words of up to 58 characters, now and then a blank line or
// a TAB (which the width 60 cuts some lines short for), ended by CR LF or LF.
std::string LongText(int lines) {
  // The seed is the line count, and the standard fixes the numbers this generator gives for a
  // seed, so the same count makes the same text in every run and a failure can be repeated.
  std::mt19937 dice(static_cast<unsigned>(lines));
  std::string text;
  for (int n = 0; n < lines; ++n) {
    std::string line;
    // About one line in 12 is empty, the others have 1 to 58 characters. That is below the width
    // of 60, so no generated line is refused as too long and only the lines a case inserts can end
    // the run early.
    const std::size_t length = dice() % 12 == 0 ? 0 : 1 + dice() % 58;
    while (line.size() < length)
      line += dice() % 6 == 0 ? ' ' : static_cast<char>('a' + dice() % 26);
    // The test for an empty line must come first, as the remainder by a size of 0 is undefined.
    // The TAB replaces a character, so the measured length stays the same.
    if (!line.empty() && dice() % 10 == 0) line[dice() % line.size()] = '\t';
    text += line + (dice() % 4 == 0 ? "\n" : "\r\n");
  }
  return text;
}

// The records of the plain model, up to the first line that does not fit.
std::string ModelRecords(const std::string& text, unsigned width) {
  std::string records;
  for (const auto& line : justbin_reference::SplitLines(text)) {
    // The program stops at such a line and keeps the records before it, so the model stops there
    // too. The length is compared rather than the text cut, and trailing spaces do not count in
    // it.
    if (line.length > width) break;
    records += justbin_reference::BuildRecord(line.text, width);
  }
  return records;
}

// Each source is converted twice, without and with /E, and the two runs must agree in status,
// standard error and records. The plain model then checks the records on its own, since both ways
// could agree on a wrong result.
TEST(ProgramRun, LongTextsLeaveTheSameRecordsAndMessagesWithoutEchoAsWithIt) {
  // Without echo a text this long is converted by the builder threads in pieces; the echo keeps
  // to the line loop. Wherever a way out falls among the pieces, both end alike.
  constexpr int kWidth = 60;
  const std::string text = LongText(80000);
  // The search starts three fifths into the text, well over 1 MB from the front and so beyond the
  // first pieces. Adding 2 steps over the CR LF, so what a case inserts there begins a line of its
  // own.
  const std::size_t deep = text.find("\r\n", text.size() * 3 / 5) + 2;  // a line start
  // 600,000 spaces are more than a piece of 512 KB holds, yet the line trims to 4 characters and
  // must give an ordinary record, with the lines after it converted as usual.
  const std::string spaces_line = "word" + std::string(600000, ' ') + "\r\n";
  const std::string letters_line = std::string(600000, 'x') + "\r\n";
  struct Case {
    const char* name;
    std::string source;
    // It also decides the wanted status: an empty tail means 0, an error line means 1.
    std::string want_tail;  // the console after the converting line, without echo
  };
  // Both kinds of line end hold exactly one LF, so the LFs before the insertion count the lines
  // before it, and the inserted line has the next number. Its 61 letters are just one too many for
  // the width of 60.
  const Case kCases[] = {
      {"to the end", text, ""},
      {"a line too long deep in the text",
       text.substr(0, deep) + std::string(61, 'y') + "\r\n" + text.substr(deep),
       "Error in line " + std::to_string(std::count(text.begin(), text.begin() + deep, '\n') + 1) +
           " (length>60) so Exiting!\r\n"},
      {"a line longer than a piece that trims to one word",
       text.substr(0, deep) + spaces_line + text.substr(deep), ""},
      {"a line longer than a piece that does not fit",
       text.substr(0, deep) + letters_line + text.substr(deep),
       "Error in line " + std::to_string(std::count(text.begin(), text.begin() + deep, '\n') + 1) +
           " (length>60) so Exiting!\r\n"},
      {"a Ctrl-Z deep in the text", text.substr(0, deep) + "\x1A" + text.substr(deep), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "in.txt", c.source);
    const auto plain = RunJustbin(dir, {"in.txt", "out.bin", std::to_string(kWidth)});
    // The records are read before the second run, which writes to the same out.bin and would
    // replace them.
    const std::string records = ReadFile(dir / "out.bin");
    const auto echoed = RunJustbin(dir, {"in.txt", "out.bin", std::to_string(kWidth), "/E"});
    ASSERT_FALSE(plain.timed_out || echoed.timed_out);
    EXPECT_EQ(plain.exit_status, c.want_tail.empty() ? 0 : 1);
    EXPECT_EQ(plain.out, ConvertingLine("in.txt", "out.bin", kWidth) + c.want_tail);
    // With an empty tail this asks only that the output ends with a line end; otherwise it asks
    // that the error line comes straight after a complete echo line.
    EXPECT_TRUE(echoed.out.ends_with("\r\n" + c.want_tail));
    // The plural wording appears only for two or more cut lines, so this makes sure that the text
    // really puts the report of cut lines to the test, also in the cases that stop early.
    EXPECT_NE(plain.err.find("lines are longer than the width once each TAB"), std::string::npos);
    EXPECT_EQ(plain.err, echoed.err);
    EXPECT_EQ(plain.exit_status, echoed.exit_status);
    EXPECT_TRUE(SameBytes(records, ReadFile(dir / "out.bin")));
    EXPECT_TRUE(SameBytes(records, ModelRecords(c.source, kWidth)));
  }
}

}  // namespace
