// Whether the terminal named by TERM can show the terminal picture: it must be one that the
// system's terminal database describes, not "dumb", with at least 8 colours and cursor
// addressing. An unknown name is most often a terminal reached from a machine with other
// terminals (or a typing error), which may lack the colours, the cursor moves or the alternate
// screen that the picture needs; a known one without colours (vt100, vt52, xterm-mono) would
// show its colour sequences as they come, and one without cursor addressing could not place
// the picture's rows.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace maskgen {

// What the picture needs of a terminal, as its description in the database gives it.
struct TerminalCapabilities {
  int colours = 0;              // max_colors; 0 when the description gives none
  bool cursor_address = false;  // cursor_address (cup) is given
  friend bool operator==(const TerminalCapabilities&, const TerminalCapabilities&) = default;
};

// Reads a compiled terminal description (term(5)), in the layout with 16-bit numbers or the
// one with 32-bit numbers: a header of six little-endian 16-bit counts, the names, the
// booleans, a pad byte to an even offset, the numbers, the offsets of the strings and the
// string table. Only the sections up to the string table are looked at; the extended ones
// after it are not. Nothing when the bytes are no such description (a wrong magic number, a
// negative count, a section past the end). A number that is absent (-1) or cancelled (-2)
// counts as none, and so does a string whose offset lies outside the table.
std::optional<TerminalCapabilities> ReadTerminalDescription(const unsigned char* bytes,
                                                            std::size_t size);

// The first description of `term` that reads in the directories that curses searches, in
// their order: TERMINFO, ~/.terminfo, each of TERMINFO_DIRS (an empty element standing for the
// system's directories), and the system's /etc/terminfo, /lib/terminfo and
// /usr/share/terminfo. An entry is DIR/c/NAME, or DIR/hh/NAME with hh the first character's
// code in hexadecimal. An empty name or one holding "/" is never found.
std::optional<TerminalCapabilities> LookUpTerminal(std::string_view term);

// True when the database holds a description of `term` that reads.
bool TerminalTypeKnown(std::string_view term);

// TERM (may be null) names a described terminal other than "dumb" with at least 8 colours
// and cursor addressing.
bool TerminalCanShowPicture(const char* term);

}  // namespace maskgen
