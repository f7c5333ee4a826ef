// The names one picture parameter gives: its stem, the picture file it opens and the mask
// file written beside it. The stem is the last path component up to its last "." that is not
// the component's first character, so a dot in a directory name or a leading dot counts for
// nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace maskgen {

// The position in `parameter` of the dot that ends the stem, or npos when there is none.
std::size_t StemDotPosition(std::string_view parameter);

// The file a parameter names: the parameter itself when it has a stem dot; otherwise the
// parameter with ".GIF", or with ".gif" when only that file exists.
std::string PictureFileName(std::string_view parameter);

// The mask file beside the picture: the parameter up to and including its stem dot, then
// "MSK"; a parameter without a stem dot gets ".MSK". "art/pic.gif" gives "art/pic.MSK",
// "scan.001.gif" gives "scan.001.MSK", "PIC" gives "PIC.MSK".
std::string MaskFileName(std::string_view parameter);

}  // namespace maskgen
