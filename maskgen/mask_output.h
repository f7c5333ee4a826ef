// Where the mask text is written and how it takes the mask file's name.
//
// The name is followed through symbolic links to the file they end at, each link under the
// system's rule for sticky directories that everyone may write (one there is followed only
// when it is the user's or the directory owner's). A regular file there (or none) is replaced
// as a whole: the text goes to an unnamed file in the same directory (a short-named one where
// the file system has no unnamed files), which gets a short name and is renamed over the final
// name only once it is complete. Any other kind of file (a device, a pipe, a terminal) is
// written through the name as given. A regular file in a directory that takes no new files
// but lets that file be written, or one that is append-only or immutable, is written in
// place; in an append-only directory a new mask takes its name once complete. Every failure
// ends the program through the failure stop, whose exit cleanup removes a named temporary
// file.
#pragma once

#include <string>

#include "maskgen/failure_stop.h"
#include "maskgen/file_identity.h"

namespace maskgen {

// What becomes of the mask file.
enum class MaskOutcome {
  Written = 0,
  // Its name ends at the picture itself: nothing is opened or changed.
  IsThePicture = 1,
};

// Opens the output for the mask file `name`; `fd` receives its descriptor when the target
// is writable. `picture` names the file that must never be replaced.
MaskOutcome OpenMaskOutput(const std::string& name, FileIdentity picture, int& fd);

// Closes the output once the text is complete, and gives it the mask file's name.
void PlaceMaskOutput(int fd);

// Exit cleanup, async-signal-safe: removes a named temporary mask file while one exists.
void RemoveTemporaryMaskFile();

}  // namespace maskgen
