/*
 * Sends a prefixed message line to standard error, flushing buffered standard output first so that
 * earlier output comes before it.
 */
#include "maskgen/error_line.h"

#include <unistd.h>

#include <string>

#include "maskgen/code_sites.h"
#include "maskgen/failure_stop.h"
#include "maskgen/screen/console.h"
#include "maskgen/write_whole.h"

namespace maskgen {

void WriteErrorLine(std::string_view text) {
  StandardOutput().Flush(kSiteBeforeMessage);
  std::string line = "maskgen: ";
  line += text;
  line += '\n';
  WriteWhole(STDERR_FILENO, line.data(), line.size());
}

}  // namespace maskgen
