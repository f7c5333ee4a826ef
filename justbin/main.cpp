// justbin SOURCE DEST WIDTH [/E]: every line of a text file, fully justified to WIDTH
// characters, as one binary record of WIDTH + 1 bytes.
#include <string_view>

#include "justbin/console.h"
#include "justbin/run.h"

int main(int argc, char** argv) {
  // --help and --version count only as the first word; any other word is the run's.
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--help") return justbin::RunJustbin(1, argv);  // the usage screen
  if (first == "--version") {
    justbin::WriteToConsole("justbin " PROJECT_VERSION_STRING "\r\n");
    return justbin::kExitDone;
  }
  return justbin::RunJustbin(argc, argv);
}
