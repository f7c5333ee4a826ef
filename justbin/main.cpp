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
    "Usage: justbin SOURCE DEST WIDTH [/E]\r\n"
    "       justbin --help | -h | --version\r\n"
    "\r\n"
    "Fully justifies every line of the text file SOURCE to WIDTH characters and\r\n"
    "writes it to the record file DEST (created, or emptied) as one record of\r\n"
    "WIDTH + 1 bytes, in the order of the lines.\r\n"
    "\r\n"
    "  SOURCE  the text; a line ends at CR, LF or CR LF, a Ctrl-Z ends the text\r\n"
    "  DEST    the record file\r\n"
    "  WIDTH   0 to 255, in decimal (60) or as $ and hexadecimal digits, quoted\r\n"
    "          from the shell ('$3C')\r\n"
    "  /E      echo each line on standard output before its record is written\r\n"
    "\r\n"
    "A record is the line with its gaps widened to exactly WIDTH characters (a\r\n"
    "line without a space as it is, a blank line as one space), then 00h bytes up\r\n"
    "to WIDTH + 1. A line longer than WIDTH ends the run; fmt wraps long lines\r\n"
    "first:  fmt -w 60 text.txt | justbin /dev/stdin text.bin 60\r\n"
    "\r\n"
    "Exit status:\r\n"
    "  0         every line converted\r\n"
    "  1         not everything converted: a word missing, the width refused,\r\n"
    "            SOURCE not found, a line too long, a failed read or write\r\n"
    "  255       user break (Ctrl-C); the records finished before it are in DEST\r\n"
    "  129, 143  ended by SIGHUP or SIGTERM\r\n"
    "\r\n"
    "More in man justbin.\r\n";

constexpr std::string_view kVersionText = "justbin " PROJECT_VERSION_STRING "\r\n";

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
