#include "maskgen/error_line.h"

#include <unistd.h>

#include <string>

#include "maskgen/failure_stop.h"
#include "maskgen/screen/console.h"
#include "maskgen/write_whole.h"

namespace maskgen {
namespace {

constexpr CodeSite kSiteBeforeMessage{0x0003, 0x0020};

}  // namespace

void WriteErrorLine(std::string_view text) {
  StandardOutput().Flush(kSiteBeforeMessage);
  std::string line = "maskgen: ";
  line += text;
  line += '\n';
  WriteWhole(STDERR_FILENO, line.data(), line.size());
}

}  // namespace maskgen
