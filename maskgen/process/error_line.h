// maskgen's own lines on standard error: what went wrong beside the specified output, and help
// with the common mistakes. Each is one line, "maskgen: ", the text and LF.
#pragma once

#include <string_view>

namespace maskgen {

// Flushes standard output first, so that the two streams keep their order on a terminal.
// Standard error is not part of what the failure stop watches: a line that cannot be written
// there is dropped.
void WriteErrorLine(std::string_view text);

}  // namespace maskgen
