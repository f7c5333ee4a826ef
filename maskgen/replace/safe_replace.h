// Replacing a file safely: new content reaches a file's name whole or not at all.
//
// The name is followed through symbolic links to the file they end at, each link under the
// system's rule for sticky directories that everyone may write (one there is followed only
// when it is the user's or the directory owner's). A regular file there (or none) is replaced
// as a whole: the content goes to an unnamed file in the same directory (a short-named one
// where the file system has no unnamed files), which gets a short name and is renamed over the
// final name only once it is complete; it keeps the owner, group and permissions of the file
// it replaces where the system lets it. Any other kind of file (a device, a pipe, a terminal)
// is written through the name as given. A regular file in a directory that takes no new files
// but lets that file be written, or one that is append-only or immutable, is written in place;
// in an append-only directory a new file takes its name once complete. Every failure ends the
// program through the failure stop, whose exit cleanup removes a named temporary file (or, when
// the directory refuses, names it on standard error). A short-named file is locked while it is
// open, and before a run makes one it removes those of its pattern that no run holds and that
// have not been written for a minute: a killed run's. One replacement is under way at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "maskgen/process/code_sites.h"
#include "maskgen/process/file_identity.h"

namespace maskgen {

// The longest prefix a temporary file's name may have; eight letters or digits follow it.
inline constexpr std::size_t kLongestTemporaryPrefix = 8;

// Opens the file that takes the new content for the file `name` and returns its descriptor,
// or -1 when the name ends at `keep`, a file that must never be replaced (told as
// file_identity.h says): then nothing is opened or changed. A temporary file's short name is
// `temporary_prefix` (at most kLongestTemporaryPrefix characters, the rest cut) and eight letters
// or digits. A failure stops at `at`.
int OpenReplacement(const std::string& name, const FileIdentity& keep,
                    std::string_view temporary_prefix, CodeSite at);

// Closes `fd` once the content is complete, and gives it the final name. A failure of the
// close stops at `close_at`, one of the naming at `name_at`.
void PlaceReplacement(int fd, CodeSite close_at, CodeSite name_at);

// Exit cleanup, async-signal-safe: removes a named temporary file while one exists.
void RemoveReplacementTemporary();

}  // namespace maskgen
