// The built justbin from the command line to the exit status: the usage screen byte for byte,
// the converting line, the echo lines, the width word, and every way out with what it leaves
// on the console and in the record file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "program_test_support.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using justbin_program::ConvertingLine;
using justbin_program::Record;
using justbin_program::RunJustbin;
using justbin_program::SameBytes;
using justbin_program::Zeros;
using test_support::FileExists;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

std::string UsageScreen(const std::string& program_path) {
  return "\r\n" + program_path +
         " Source Dest Taille [/E]\r\n"
         "\r\n"
         "   Source => Nom Fichier Source (format ASCII)\r\n"
         "   Dest   => Nom Fichier Destination (format BIN)\r\n"
         "   Taille => Taille de Justification\r\n"
         "   /E     => Echo Line On Screen\r\n"
         "\r\n"
         "Attention, les cas suivant ne sont pas op\xC3\xA9rationnels\r\n"  // é in UTF-8
         "   \xE2\x88\x99 les lignes feront Taille+1 de long a cause du 0 final !!!\r\n"  // ∙
         "   \xE2\x88\x99 une taille de justification < longueur maximum d'une ligne\r\n"
         "\r\n";
}

TEST(ProgramRun, UsageScreenWhenFewerThanThreeWords) {
  const std::string program = std::filesystem::canonical(JUSTBIN_PATH).string();
  struct Case {
    const char* name;
    std::string argv0;  // how the program is started; the screen always shows its real path
    std::vector<std::string> words;
  };
  const Case kCases[] = {
      {"no word", JUSTBIN_PATH, {}},
      {"one word", JUSTBIN_PATH, {"in.txt"}},
      {"two words", JUSTBIN_PATH, {"in.txt", "out.bin"}},
      {"started through a link, by a relative name", "./jb", {"in.txt", "out.bin"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "in.txt", "one two\r\n");
    WriteFile(dir / "out.bin", "kept");
    ASSERT_EQ(symlink(program.c_str(), (dir / "jb").c_str()), 0);
    std::vector<std::string> argv = {c.argv0};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    test_support::RunOptions options;
    options.working_dir = dir.path();
    options.time_limit_seconds = 60;
    const auto run = test_support::RunProgram(argv, options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, UsageScreen(program));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(dir / "out.bin"), "kept") << "nothing is opened or created";
  }
}

TEST(ProgramRun, AnEmptyThirdWordIsRefusedAsAWidth) {
  // The shell's words are used whole: an empty word counts, so the empty width is refused
  // rather than the usage screen shown.
  TempDir dir;
  WriteFile(dir / "in.txt", "one two\r\n");
  const auto run = RunJustbin(dir, {"in.txt", "out.bin", ""});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "justbin: the width \"\" is not a whole number from 0 to 255\n");
}

TEST(ProgramRun, ConvertingLineAlignsNamesInTwelveColumns) {
  const std::string long_name = std::string(96, 's') + ".txt";  // longer than 79 characters
  struct Case {
    const char* name;
    std::string source, dest;
    std::string want_out;
  };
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
    const auto run = RunJustbin(dir, {c.source, c.dest, "10"});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, c.want_out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(dir / c.dest), Record("one    two", 10));
  }
}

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
  EXPECT_EQ(run.out, ConvertingLine("in.txt", "out.bin", 25) +
                         "1: one two three four\r\n"
                         "2:   \r\n"
                         "3:   \r\n"
                         "4: Hello\r\n"
                         "5: a\tb c\r\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir / "out.bin"), Record("one   two   three    four", 25) + Record(" ", 25) +
                                           Record(" ", 25) + Record("Hello", 25) + "a" +
                                           std::string(8, ' ') + "b" + std::string(16, ' '));
}

TEST(ProgramRun, OnlyAFourthWordOfExactlySlashEEchoes) {
  struct Case {
    std::vector<std::string> more_words;
    bool echo;
  };
  const Case kCases[] = {
      {{}, false},         {{"/E"}, true},       {{"/e"}, true},
      {{"/E", "x"}, true}, {{"/Echo"}, false},   {{"-E"}, false},
      {{"E"}, false},      {{"x", "/E"}, false}, {{"/E "}, false},
  };
  for (const auto& c : kCases) {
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
    EXPECT_EQ(ReadFile(dir / "out.bin"), Record("one    two", 10) + Record("three", 10));
  }
}

TEST(ProgramRun, WidthWordAccepted) {
  struct Case {
    const char* word;
    int width;
  };
  const Case kCases[] = {
      {"0", 0},      {"60", 60},   {"+60", 60},  {"$3C", 60},  {"$3c", 60},
      {"00060", 60}, {"255", 255}, {"$FF", 255}, {"+$3C", 60}, {"-0", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word);
    TempDir dir;
    WriteFile(dir / "in.txt", "");
    const auto run = RunJustbin(dir, {"in.txt", "out.bin", c.word});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, ConvertingLine("in.txt", "out.bin", c.width));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(FileExists(dir / "out.bin"));
  }
}

TEST(ProgramRun, WidthWordRefusedBeforeAnythingIsOpened) {
  for (const char* word : {"300", "256", "-1", "$FFFFFFFF", "$100", "abc", "12abc", "$", "+", "-",
                           "-$3C", "$+3C", "0x3C", "6 0", " 60", "4294967356"}) {
    SCOPED_TRACE(word);
    TempDir dir;
    WriteFile(dir / "in.txt", "one two\r\n");
    const auto run = RunJustbin(dir, {"in.txt", "out.bin", word});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("justbin: the width \"") + word +
                           "\" is not a whole number from 0 to 255\n");
    EXPECT_FALSE(FileExists(dir / "out.bin"));
  }
}

TEST(ProgramRun, EveryWayOutWithItsStatusConsoleAndRecords) {
  const std::string kMissing = "justbin: cannot open \"missing.txt\": No such file or directory\n";
  struct Case {
    const char* name;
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
  const std::string three_lines =
      "first line\r\nsecond line\r\nthis third line is too long\r\nfourth\r\n";
  const std::string two_records = Record("first" + std::string(11, ' ') + "line", 20) +
                                  Record("second" + std::string(10, ' ') + "line", 20);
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
       "",
       two_records},
      {"line 3 too long, echo of lines 1 and 2 first",
       three_lines,
       std::nullopt,
       {"in.txt", "out.bin", "20", "/E"},
       1,
       conv20 + "1: first line\r\n2: second line\r\nError in line 3 (length>20) so Exiting!\r\n",
       "",
       two_records},
      {"Dest is emptied even when line 1 is too long",
       "too long for five\r\n",
       "old records",
       {"in.txt", "out.bin", "5"},
       1,
       ConvertingLine("in.txt", "out.bin", 5) + "Error in line 1 (length>5) so Exiting!\r\n",
       "",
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
       "",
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
       "",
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

TEST(ProgramRun, SourceNamesTheSystemRefusesGiveItsReason) {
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
    if (c.want_reason == "Permission denied" && access((dir / "locked.txt").c_str(), R_OK) == 0) {
      continue;  // run with the power to read anything: this case cannot be shown here
    }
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
  const auto run = RunJustbin(dir, {"in.txt", "out.bin", "2", "/E"});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 1);
  const std::string tail =
      "65535: ab\r\n65536: ab\r\nError in line 65537 (length>2) so Exiting!\r\n";
  ASSERT_GE(run.out.size(), tail.size());
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
  std::string records;
  for (int i = 0; i < 65536; ++i) records += "ab" + Zeros(1);  // a copied line keeps both letters
  EXPECT_TRUE(SameBytes(ReadFile(dir / "out.bin"), records));
}

}  // namespace
