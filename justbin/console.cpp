#include "justbin/console.h"

#include <unistd.h>

#include <cerrno>

namespace justbin {
namespace {

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written > 0) {
      text.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

}  // namespace

void WriteToConsole(std::string_view text) {
  WriteAll(STDOUT_FILENO, text);
}

void WriteDiagnostic(std::string_view text) {
  WriteAll(STDERR_FILENO, text);
}

}  // namespace justbin
