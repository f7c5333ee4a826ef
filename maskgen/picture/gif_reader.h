// The GIF87 stream reader: opens a picture by name, checks the signature, turns the colour
// maps into GifPalette, skips extension blocks and hands the first image to the decoder,
// which draws it through RowOutput.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "maskgen/picture/gif_types.h"

namespace maskgen {

// Binds RowOutput to the frame's PutRow. Runs once at start-up, after InitScreen.
void InstallRowOutput();

// Opens the picture named by the first parameter (see PictureFileName), decodes it into the
// frame at the given horizontal offset and closes it.
GifResult LoadGif(std::string_view name, std::int32_t offset);

// The system's error number of the failed open when LoadGif last returned OpenFailed, and the
// file name it tried.
int LastOpenError();
const std::string& LastOpenedName();

// The file a parameter names: the last path component gets ".GIF" (or ".gif" when only that
// exists) when it has no dot other than a leading one.
std::string PictureFileName(std::string_view parameter);

// Back to the state at program start (GifPalette zero, RowOutput unbound), for tests.
void ResetPictureLoader();

}  // namespace maskgen
