// The mask file and the run listing. The mask file is laid out like the initialiser of a table
// in source text: two comment lines, then one "start, length," pair per run between braces.
// The listing on standard output shows each run with its column and row, pausing before every
// twentieth run after the first twenty. Every line of both ends with CR LF.
#pragma once

#include <string>
#include <string_view>

#include "maskgen/background_scan.h"

namespace maskgen {

// Writes the runs as the mask file `name` (line 1 ends with `parameter` as typed) and lists them
// on standard output. A regular file of that name is replaced only when the new one is
// complete: the text goes to a temporary file in the same directory, renamed over the name at
// the end; any other kind of file is written in place. Every failure ends the program through
// the failure stop, which also removes the temporary file.
void WriteMaskFile(std::string_view name, std::string_view parameter,
                   const RunTable& runs = Runs());

// Exit cleanup, async-signal-safe: removes the temporary mask file while one exists.
void RemoveTemporaryMaskFile();

}  // namespace maskgen
