// --help, -h and --version on the built program: what each prints, its status, and that only an
// exact first word counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_test_support.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using test_support::RunOptions;
using test_support::RunProgram;
using test_support::TempDir;

// The help's bytes, written out here on their own.
const std::string kHelpText =
    "Usage: justbin SOURCE DEST WIDTH [/E]\n"
    "       justbin --help | -h | --version\n"
    "\n"
    "Fully justifies every line of the text file SOURCE to WIDTH characters and\n"
    "writes it to the record file DEST (created, or emptied) as one record of\n"
    "WIDTH + 1 bytes, in the order of the lines.\n"
    "\n"
    "  SOURCE  the text; a line ends at CR, LF or CR LF, a Ctrl-Z ends the text\n"
    "  DEST    the record file\n"
    "  WIDTH   0 to 255, in decimal (60) or as $ and hexadecimal digits, quoted\n"
    "          from the shell ('$3C')\n"
    "  /E      echo each line on standard output before its record is written\n"
    "\n"
    "A record is the line with its gaps widened to exactly WIDTH characters (a\n"
    "line without a space as it is, a blank line as one space), then 00h bytes up\n"
    "to WIDTH + 1. A line longer than WIDTH ends the run; fmt wraps long lines\n"
    "first:  expand text.txt | fmt -w 60 | justbin /dev/stdin text.bin 60\n"
    "\n"
    "Exit status:\n"
    "  0         every line converted\n"
    "  1         not everything converted: a word missing, the width refused,\n"
    "            SOURCE not found, a line too long, a failed read or write\n"
    "  255       user break (Ctrl-C); the records finished before it are in DEST\n"
    "  129, 143  ended by SIGHUP or SIGTERM\n"
    "\n"
    "More in man justbin.\n";

const std::string kVersionText = "justbin " PROJECT_VERSION_STRING "\n";

TEST(CliOptions, HelpAndVersionPrintAndExitZero) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string want_out;
  };
  const Case kCases[] = {
      {"--help", {"--help"}, kHelpText},
      {"-h", {"-h"}, kHelpText},
      {"--help before run words", {"--help", "in.txt", "out.bin", "10"}, kHelpText},
      {"-h before run words", {"-h", "in.txt", "out.bin", "10"}, kHelpText},
      {"--version", {"--version"}, kVersionText},
      {"--version before run words", {"--version", "in.txt", "out.bin", "10"}, kVersionText},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test_support::WriteFile(dir / "in.txt", "one two\r\n");
    std::vector<std::string> argv = {JUSTBIN_PATH};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    RunOptions options;
    options.working_dir = dir.path();
    options.time_limit_seconds = 30;
    const auto run = RunProgram(argv, options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, c.want_out);
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(test_support::FileExists(dir / "out.bin")) << "nothing is converted";
  }
}

TEST(CliOptions, HelpFitsAnEightyColumnTerminal) {
  EXPECT_EQ(kHelpText.find('\r'), std::string::npos) << "every line ends with LF alone";
  std::size_t start = 0;
  while (start < kHelpText.size()) {
    const std::size_t end = kHelpText.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the last line ends too";
    EXPECT_LE(end - start, 80u) << kHelpText.substr(start, end - start);
    start = end + 1;
  }
}

// The texts of the options are no text of the original program: their lines end with LF alone,
// so a shell's command substitution gives the version as it reads.
TEST(CliOptions, ScriptsReadTheVersionAndHelpAsTheyRead) {
  RunOptions options;
  options.time_limit_seconds = 30;
  const auto run = RunProgram({"/bin/sh", "-c",
                               "[ \"$(\"$0\" --version)\" = \"justbin $1\" ] && echo same;"
                               " \"$0\" -h | grep -c 'Exit status:$'",
                               JUSTBIN_PATH, PROJECT_VERSION_STRING},
                              options);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.out, "same\n1\n");
  EXPECT_EQ(run.exit_status, 0);
}

TEST(CliOptions, OptionTextThatCannotBeWrittenIsAFailure) {
  // A full disk is a failure with its reason; a reader gone away (the help piped into a
  // program that reads none of it) is not, as nothing more was asked for.
  for (const char* word : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(word);
    RunOptions options;
    options.stdout_path = "/dev/full";
    options.time_limit_seconds = 30;
    const auto full = RunProgram({JUSTBIN_PATH, word}, options);
    ASSERT_FALSE(full.timed_out);
    EXPECT_EQ(full.exit_status, 1);
    EXPECT_EQ(full.err, "justbin: cannot write to standard output: No space left on device\n");

    // The reader is gone before the program writes: standard output is a FIFO whose one
    // reader, the shell's descriptor 3, was closed once the writing end was open.
    TempDir dir;
    RunOptions pipe_options;
    pipe_options.working_dir = dir.path();
    pipe_options.time_limit_seconds = 30;
    const auto gone =
        RunProgram({"/bin/sh", "-c",
                    "mkfifo fifo && exec 3<>fifo 4>fifo 3<&- && \"$0\" \"$1\" >&4 4>&-; "
                    "echo \"status $?\" >&2",
                    JUSTBIN_PATH, word},
                   pipe_options);
    ASSERT_FALSE(gone.timed_out);
    EXPECT_EQ(gone.err, "status 0\n");
  }
}

TEST(CliOptions, OtherWordsAreSourceNames) {
  // Near misses are ordinary words: with three words they name a source that is not there.
  for (const char* word : {"--Help", "-H", "-help", "./-h", "--versions", "--help=1", "help"}) {
    SCOPED_TRACE(word);
    TempDir dir;
    RunOptions options;
    options.working_dir = dir.path();
    options.time_limit_seconds = 30;
    const auto run = RunProgram({JUSTBIN_PATH, word, "out.bin", "10"}, options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, std::string("File \"") + word + "\" Not Found!\r\n");
  }
}

}  // namespace
