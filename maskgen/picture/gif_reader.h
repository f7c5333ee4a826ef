// The GIF87 stream reader: opens a picture by name, checks the signature, turns the colour
// maps into GifPalette, skips extension blocks and hands the first image to the decoder,
// which draws it through RowOutput.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "maskgen/picture/byte_source.h"
#include "maskgen/picture/gif_types.h"

namespace maskgen {

// Binds RowOutput to the frame's PutRow. Runs once at start-up, after InitScreen.
void InstallRowOutput();

// Opens the picture named by the first parameter (see PictureFileName) read-only, decodes it
// into the frame at the given horizontal offset and closes it.
GifResult LoadGif(std::string_view name, std::int32_t offset);

// Everything from the header to the end of the first image, on a source standing at the
// first byte of the stream. A stream that is not GIF87 gets the rejection message on
// standard output (the display back in text mode, the text cursor hidden) and NotGif87.
GifResult ReadGifStream(ByteSource& file, std::int32_t offset);

// Skips one extension block; `file` stands just behind its "!" introducer.
void SkipExtension(ByteSource& file);

// The system's error number of the failed open when LoadGif last returned OpenFailed (0
// otherwise), and the file name it last tried.
int LastOpenError();
const std::string& LastOpenedName();

// Which file the picture that LoadGif last opened is, so that no output replaces it.
struct FileIdentity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};
FileIdentity LastOpenedIdentity();

// Where the stem of the last path component ends: the position in `parameter` of the first
// "." of that component that is not its first character, or npos when it has none.
std::size_t StemDotPosition(std::string_view parameter);

// The file a parameter names: the parameter itself when its last component has a stem dot;
// otherwise the parameter with ".GIF", or with ".gif" when only that file exists.
std::string PictureFileName(std::string_view parameter);

// Back to the state at program start (GifPalette zero, RowOutput unbound), for tests.
void ResetPictureLoader();

}  // namespace maskgen
