// Bytes of code page 437 shown as the PC's text screen draws them, written in UTF-8: every byte
// becomes a visible character, so no byte of a file reaches a terminal as a control.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace maskgen {

// Printable ASCII (20h to 7Eh) stays as it is; 01h to 1Fh, 7Fh and 80h to FFh become the
// screen's glyphs (01h is U+263A, 1Bh U+2190, 7Fh U+2302, 80h U+00C7, FFh U+00A0); 00h, which
// the screen draws blank, becomes a space.
std::string Cp437ToUtf8(std::span<const std::uint8_t> bytes);

}  // namespace maskgen
