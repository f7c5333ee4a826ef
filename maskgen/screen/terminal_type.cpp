/*
 * Looks for a terminal's compiled entry by file name alone: the directories are gathered afresh
 * from the environment on each lookup, then tried in order until a regular file turns up under
 * either subdirectory spelling. The contents are never read.
 */
#include "maskgen/screen/terminal_type.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace maskgen {
namespace {

constexpr const char* kSystemDirectories[] = {"/etc/terminfo", "/lib/terminfo",
                                              "/usr/share/terminfo"};

std::vector<std::string> SearchDirectories() {
  std::vector<std::string> directories;
  auto add_system = [&] {
    for (const char* directory : kSystemDirectories) directories.emplace_back(directory);
  };
  if (const char* terminfo = std::getenv("TERMINFO"); terminfo != nullptr && *terminfo != '\0') {
    directories.emplace_back(terminfo);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    directories.push_back(std::string(home) + "/.terminfo");
  }
  if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs != nullptr) {
    std::string_view rest = dirs;
    for (;;) {
      const std::size_t colon = rest.find(':');
      const std::string_view element = rest.substr(0, colon);
      // With "/a::/b" the loop adds /a, the three system directories, then /b. A value that is set
      // but empty counts as one empty element.
      if (element.empty()) {
        add_system();
      } else {
        directories.emplace_back(element);
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  add_system();
  return directories;
}

bool IsFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool TerminalTypeKnown(std::string_view term) {
  // A slash could lead the path out of the directory searched, and name[0] below needs a first
  // character.
  if (term.empty() || term.find('/') != std::string_view::npos) return false;
  const std::string name(term);
  char hex[3];
  // "xterm" gives "78". The cast stops a byte above 7f from being sign-extended, which would print
  // as ffffff.. and be cut to "ff".
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
  for (const std::string& directory : SearchDirectories()) {
    if (IsFile(directory + '/' + name[0] + '/' + name) ||
        IsFile(directory + '/' + hex + '/' + name)) {
      return true;
    }
  }
  return false;
}

bool TerminalCanShowPicture(const char* term) {
  // The null test must come first, as a string_view cannot be built from null.
  return term != nullptr && std::string_view(term) != "dumb" && TerminalTypeKnown(term);
}

}  // namespace maskgen
