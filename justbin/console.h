// Writing to the console (standard output) and to standard error. Each call hands its text
// over at once, continuing a partial write. A console that cannot take text is no reason to
// stop converting, so failures here are not reported.
#pragma once

#include <string_view>

namespace justbin {

void WriteToConsole(std::string_view text);
void WriteDiagnostic(std::string_view text);

}  // namespace justbin
