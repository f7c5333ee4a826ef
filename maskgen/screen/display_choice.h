// Which display shows the frame in a run: a window, a picture in the terminal, or nothing.
#pragma once

#include <memory>
#include <string>

#include "maskgen/screen/display.h"

namespace maskgen {

// Picks and starts the display for a run on the picture named as typed; the caller owns it for
// the run. It is asked for only when the pauses wait for the user, so an unattended run loads
// or starts nothing of a display. In order:
// - a window, when the environment names a display server (DISPLAY, WAYLAND_DISPLAY) or an
//   SDL video driver (SDL_VIDEODRIVER), and SDL starts a driver that shows something;
// - the terminal picture, when standard output is a terminal and TERM names one that the
//   terminal database describes with at least 8 colours and cursor addressing and that is not
//   "dumb" (TerminalCanShowPicture);
// - otherwise none (null), and the run shows nothing.
std::unique_ptr<Display> ChooseDisplay(const std::string& picture_name);

// Registers with the signal handlers what a stop from the terminal (Ctrl-Z) does to the
// display: the terminal picture leaves the alternate screen and a pause hands the terminal
// back in its own mode, and once the job is continued the pause takes the terminal again and
// the picture comes back. Called at start, whether or not a display is chosen: a pause of the
// listing has the terminal too.
void RegisterSuspendHooks();

}  // namespace maskgen
