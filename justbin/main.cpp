// justbin SOURCE DEST WIDTH [/E]: every line of a text file, fully justified to WIDTH
// characters, as one binary record of WIDTH + 1 bytes.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "justbin/messages.h"
#include "justbin/run.h"
#include "justbin/write_whole.h"

namespace {

constexpr std::string_view kHelpText =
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

constexpr std::string_view kVersionText = "justbin " PROJECT_VERSION_STRING "\n";

// The text of --help or --version on standard output. A reader gone away (the help piped into
// head) is no failure, as nothing more was asked for; any other failed write is, with its reason.
int PrintOptionText(std::string_view text) {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  const justbin::WriteWholeResult wrote = justbin::WriteWhole(
      STDOUT_FILENO, text.data(), text.size(), justbin::OnInterrupt::WriteAgain);
  if (wrote.error == 0 || wrote.error == EPIPE) return justbin::kExitDone;
  justbin::ReportStandardOutputLost(wrote.error);
  return justbin::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // --help, -h and --version count only as the first word; any other word is the run's.
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") return PrintOptionText(kHelpText);
  if (first == "--version") return PrintOptionText(kVersionText);
  return justbin::RunJustbin(argc, argv);
}
