// --help and --version on the built program: what each prints, its status, that only an exact
// first word counts, and that a lost option text is a write failure like any other.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_gif_writer.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using test_support::RunOptions;
using test_support::RunProgram;
using test_support::TempDir;

const std::string kHelpText =
    "Usage: maskgen PICTURE\n"
    "       maskgen --help | -h | --version\n"
    "\n"
    "Reads the first image of the GIF87a picture PICTURE into a 640 x 480 frame of\n"
    "colour indices, finds its background (every run of colour index 0, reading the\n"
    "frame as one line, row after row), writes the runs to the mask file STEM.MSK\n"
    "beside the picture and lists them on standard output. Only the first word\n"
    "counts; any word but --help, -h and --version is a picture name (a picture\n"
    "named -h is ./-h).\n"
    "\n"
    "STEM is PICTURE up to the last dot of its last path component that is not\n"
    "the component's first character. When the component has no such dot,\n"
    "PICTURE.GIF is opened, or PICTURE.gif when only that exists.\n"
    "\n"
    "When standard input is the terminal and maskgen runs in the foreground, it\n"
    "pauses until a new key is pressed, but only where there is something to see:\n"
    "twice while the picture is on view, as read and with its background marked,\n"
    "and after every 20 runs listed when more follow and the listing goes to the\n"
    "terminal. The picture is shown in a window when SDL2 can open one on the\n"
    "display (DISPLAY, WAYLAND_DISPLAY), or else in the terminal when standard\n"
    "output is one and TERM names a terminal with 8 colours or more and cursor\n"
    "addressing (not vt100 or dumb). With standard input a file, a pipe or\n"
    "/dev/null (maskgen PICTURE </dev/null) it never waits.\n"
    "\n"
    "Exit status:\n"
    "  0         mask file written (damaged picture data too, with a warning)\n"
    "  1         no PICTURE, not a GIF87 file, or nothing of the picture drawn\n"
    "  2 to 203  a file operation failed or memory ran out, the status naming the\n"
    "            failure: 2 not found, 5 no access, 101 disk full, 203 no memory\n"
    "  255       user break: Ctrl-C, or the window closed\n"
    "  129, 143  ended by SIGHUP or SIGTERM\n";

const std::string kVersionText = "maskgen " PROJECT_VERSION_STRING "\n";

// A 4 x 1 picture with two runs in the frame: start 0 length 1, start 3 to the frame's end.
std::string SmallPicture() {
  test_support::GifPicture picture;
  picture.width = 4;
  picture.height = 1;
  picture.pixels = {0, 7, 7, 0};
  return test_support::EncodeGif(picture);
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

test_support::ProgramRun RunIn(const TempDir& dir, const std::vector<std::string>& words,
                               const std::string& stdout_path = "") {
  std::vector<std::string> argv = {MASKGEN_PATH};
  argv.insert(argv.end(), words.begin(), words.end());
  RunOptions options;
  options.working_dir = dir.path();
  options.stdout_path = stdout_path;
  options.time_limit_seconds = 30;
  return RunProgram(argv, options);
}

TEST(CliOptions, HelpAndVersionPrintAndExitZero) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    const std::string& want_out;
  };
  // A picture that a run would take is there: an option must not run on it.
  const Case kCases[] = {
      {"--help", {"--help"}, kHelpText},
      {"--help before a picture name", {"--help", "pic.gif"}, kHelpText},
      {"-h", {"-h"}, kHelpText},
      {"-h before a picture name", {"-h", "pic.gif"}, kHelpText},
      {"--version", {"--version"}, kVersionText},
      {"--version before a picture name", {"--version", "pic.gif"}, kVersionText},
      {"--version before --help", {"--version", "--help"}, kVersionText},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test_support::WriteFile(dir / "pic.gif", SmallPicture());
    const auto run = RunIn(dir, c.words);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, c.want_out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"pic.gif"}) << "no mask file";
  }
}

TEST(CliOptions, HelpTextFitsAnEightyColumnTerminal) {
  EXPECT_EQ(kHelpText.find('\r'), std::string::npos) << "every line ends with LF alone";
  std::istringstream lines(kHelpText);
  std::string line;
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), 79u);
  }
}

// The texts of the options are no text of the original program: their lines end with LF alone,
// so a shell's command substitution gives the version as it reads.
TEST(CliOptions, ScriptsReadTheVersionAndHelpAsTheyRead) {
  const auto run = RunProgram({"/bin/sh", "-c",
                               "[ \"$(\"$0\" --version)\" = \"maskgen $1\" ] && echo same;"
                               " \"$0\" --help | grep -c 'Exit status:$'",
                               MASKGEN_PATH, PROJECT_VERSION_STRING},
                              RunOptions{});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.out, "same\n1\n");
  EXPECT_EQ(run.exit_status, 0);
}

TEST(CliOptions, OtherWordsArePictureNames) {
  struct Case {
    std::vector<std::string> words;
    const char* picture;  // the file the run opens
    const char* mask;     // and the mask file it writes
  };
  // Near misses, and the options anywhere but first, are ordinary words: the run takes the
  // first word as the picture's name.
  const Case kCases[] = {
      {{"--Help"}, "--Help.gif", "--Help.MSK"},
      {{"./-h"}, "-h.gif", "-h.MSK"},
      {{"-H"}, "-H.gif", "-H.MSK"},
      {{"--versions"}, "--versions.gif", "--versions.MSK"},
      {{"help"}, "help.gif", "help.MSK"},
      {{"--help=1"}, "--help=1.gif", "--help=1.MSK"},
      {{"./--help"}, "--help.gif", "--help.MSK"},
      {{"pic.gif", "--help"}, "pic.gif", "pic.MSK"},
      {{"pic.gif", "--version"}, "pic.gif", "pic.MSK"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.words[0] + " (" + std::to_string(c.words.size()) + " words)");
    TempDir dir;
    test_support::WriteFile(dir / c.picture, SmallPicture());
    const auto run = RunIn(dir, c.words);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out,
              "Nb of lines:2\r\n"
              " X=0 Y=0 Start=0 Len=1 (Y-1)+-307197\r\n"
              " X=3 Y=0 Start=3 Len=307197 (Y-1)+3\r\n");
    EXPECT_EQ(test_support::ReadFile(dir / c.mask),
              "// This Is the MAsk File of " + c.words[0] +
                  "\r\n// Nb of lines:2\r\n{  0, 1,\r\n  3, 307197,\r\n}\r\n");
  }
}

// A first word that starts with '-' and names no file may have been meant as an option: the
// cannot-open line is followed by a hint, whether nothing is there (ENOENT) or a file stands
// where the name needs a directory (ENOTDIR).
TEST(CliOptions, NearMissWithoutAPictureIsAMissingPicture) {
  struct Case {
    const char* word;
    const char* file;  // made in the directory first; null: none
    int status;
    const char* reason;
  };
  const Case kCases[] = {
      {"-v", nullptr, 2, "No such file or directory"},
      {"-x/pic", "-x", 3, "Not a directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word);
    TempDir dir;
    std::vector<std::string> want_files;
    if (c.file != nullptr) {
      test_support::WriteFile(dir / c.file, "not a directory");
      want_files.push_back(c.file);
    }
    const auto run = RunIn(dir, {c.word});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.out, "");
    const std::string word = c.word;
    EXPECT_EQ(run.err, "maskgen: cannot open " + word +
                           ".GIF (.GIF added to a name without a dot): " + c.reason + "\n" +
                           "maskgen: " + word +
                           " is taken as a picture's name; for help: maskgen --help\n");
    EXPECT_EQ(FilesIn(dir.path()), want_files) << "no mask file";
  }
}

TEST(CliOptions, OptionTextLostOnAFullDiskIsAFailure) {
  // The failure stop's code for a full disk; its own line cannot go to the same full output,
  // so it goes to standard error, behind the line that says what failed.
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    const auto run = RunIn(dir, {option}, "/dev/full");
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 101);
    EXPECT_EQ(run.err,
              "maskgen: cannot write to standard output: No space left on device\n"
              "Runtime error 101 at 0007:0020.\r\n");
  }
}

}  // namespace
