#include "maskgen/error_line.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "maskgen/failure_stop.h"
#include "maskgen/screen/console.h"

namespace maskgen {
namespace {

constexpr CodeSite kSiteBeforeMessage{0x0003, 0x0020};

}  // namespace

void WriteErrorLine(std::string_view text) {
  StandardOutput().Flush(kSiteBeforeMessage);
  std::string line = "maskgen: ";
  line += text;
  line += '\n';
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace maskgen
