// What the user is shown of a picture whose header the reader refused: the display back in
// text mode, the text cursor hidden, and the rejection message on standard output.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "maskgen/picture/gif_reader.h"
#include "maskgen/screen/screen.h"

namespace maskgen {

// Three lines, each ended by CR LF: an empty one, "  Error! This is not an GIF87 file." and
// three spaces followed by the bytes the file held, each as its code page 437 glyph in UTF-8,
// whatever standard output is.
// A write that fails ends the program through the failure stop.
void ShowRejection(Screen& screen, const HeldSignature& held);

// True when the bytes held are "GIF89a", the signature and version of a GIF89a stream.
bool HeldGif89a(const HeldSignature& held);

// What a file's first bytes say it is ("a PNG picture"), for the kinds of picture a GIF87a
// reader is most often handed by mistake; empty when they say none of these.
std::string_view KindOfFile(std::span<const std::uint8_t> first_bytes);

// The line on standard error beside the rejection message, without "maskgen: ": that the file
// `name` is no GIF87a picture, and what its `first_bytes` (up to the 13 of the header) say it
// is; a GIF87a header that the file cuts short, and a GIF89a picture, get their own words.
std::string RefusalLine(std::string_view name, std::span<const std::uint8_t> first_bytes);

}  // namespace maskgen
