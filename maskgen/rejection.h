// What the user is shown of a picture whose header the reader refused: the display back in
// text mode, the text cursor hidden, and the rejection message on standard output.
#pragma once

#include "maskgen/picture/gif_reader.h"

namespace maskgen {

// Three lines, each ended by CR LF: an empty one, "  Error! This is not an GIF87 file." and
// three spaces followed by the bytes the file held, each as its code page 437 glyph in UTF-8,
// whatever standard output is.
// A write that fails ends the program through the failure stop.
void ShowRejection(const HeldSignature& held);

// True when the bytes held are "GIF89a", the signature and version of a GIF89a stream.
bool HeldGif89a(const HeldSignature& held);

}  // namespace maskgen
