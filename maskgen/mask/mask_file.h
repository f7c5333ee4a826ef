// The mask file and the run listing. The mask file is laid out like the initialiser of a table
// in source text: two comment lines, then one "start, length," pair per run between braces.
// The listing on standard output shows each run with its column and row, pausing before every
// twentieth run after the first twenty; q at a pause ends the listing there, not the mask.
// Every line of both ends with CR LF.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "maskgen/mask/background_scan.h"
#include "maskgen/process/file_identity.h"
#include "maskgen/screen/display.h"

namespace maskgen {

// What becomes of the mask file.
enum class MaskOutcome {
  Written = 0,
  // Its name ends at the picture itself: nothing is opened or changed.
  IsThePicture = 1,
};

// Writes the runs as the mask file `name` (line 1 ends with `parameter` as typed) and lists them
// on standard output, or writes nothing at all when the name ends at the `picture` file
// itself. The mask file takes its name as safe_replace.h tells, its temporary file's name
// starting ".msk"; an earlier mask is
// replaced only when the new one is complete. Every failure ends the program through the
// failure stop. A reader of the listing that goes away ends the listing only; so does q at a
// pause, after which a line on standard error says where the whole mask is. The pauses ask
// `display` for keys too. `spare` is memory that nothing else uses meanwhile and that is
// resident already, such as the frame once it is no longer shown: when it holds them, the
// buffers of both outputs lie there, and no page is had for them.
MaskOutcome WriteMaskFile(std::string_view name, std::string_view parameter, const RunTable& runs,
                          const FileIdentity& picture, Display& display,
                          std::span<std::uint8_t> spare = {});

}  // namespace maskgen
