// What the process puts in order before anything else: standard input, output and error that
// were closed at start are opened on /dev/null, so that no file of the run can take their
// numbers and receive console text; SIGXFSZ and SIGPIPE are ignored, so that a file-size limit
// or a reader gone away is an ordinary failed write with its error number; and the ending
// signals get their handlers.
#pragma once

namespace justbin {

// False when a closed standard descriptor could not be opened again.
bool PrepareProcess();

}  // namespace justbin
