// Whether the terminal named by TERM can show the terminal picture: it must be one that the
// system's terminal database knows, and not "dumb". An unknown name is most often a terminal
// reached from a machine with other terminals (or a typing error), which may lack the colours,
// the cursor moves or the alternate screen that the picture needs.
#pragma once

#include <string_view>

namespace maskgen {

// True when the terminal database holds a compiled entry for `term` in one of the directories
// that curses searches: TERMINFO, ~/.terminfo, each of TERMINFO_DIRS (an empty element standing
// for the system's directories), and the system's /etc/terminfo, /lib/terminfo and
// /usr/share/terminfo. An entry is DIR/c/NAME, or DIR/hh/NAME with hh the first character's
// code in hexadecimal. An empty name or one holding "/" is never known.
bool TerminalTypeKnown(std::string_view term);

// TERM (may be null) names a known terminal other than "dumb".
bool TerminalCanShowPicture(const char* term);

}  // namespace maskgen
