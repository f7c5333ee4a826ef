// Which display shows the frame in a run: a window, a picture in the terminal, or nothing.
#pragma once

#include <string>

#include "maskgen/screen/display.h"

namespace maskgen {

// Picks and starts the display for a run on the picture named as typed. It stays alive until
// the program ends (or ResetDisplayChoice). In order:
// - when the pauses do not wait for the user, the null display: nothing is loaded or started,
//   so an unattended run spends nothing on a display;
// - a window, when the environment names a display server (DISPLAY, WAYLAND_DISPLAY) or an
//   SDL video driver (SDL_VIDEODRIVER), and SDL starts a driver that shows something;
// - the terminal picture, when standard output is a terminal and TERM names one that the
//   terminal database knows and that is not "dumb" (TerminalCanShowPicture);
// - otherwise the null display.
Display& ChooseDisplay(const std::string& picture_name, bool pauses_interactive);

// Drops the display chosen, for tests.
void ResetDisplayChoice();

}  // namespace maskgen
