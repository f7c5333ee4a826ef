/*
 * Sends one prefixed line to standard error, once standard output is flushed.
 */
#include "maskgen/process/error_line.h"

#include <unistd.h>

#include <string>

#include "maskgen/process/code_sites.h"
#include "maskgen/process/failure_stop.h"
#include "maskgen/process/text_file.h"
#include "maskgen/process/write_whole.h"

namespace maskgen {

void WriteErrorLine(std::string_view text) {
  StandardOutput().Flush(kSiteBeforeMessage);
  // The pieces are joined first so that one WriteWhole call carries the line.
  std::string line = "maskgen: ";
  line += text;
  line += '\n';
  WriteWhole(STDERR_FILENO, line.data(), line.size());
}

}  // namespace maskgen
