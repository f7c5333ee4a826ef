// The end of a run whose window lost its display server: the X server ended, the connection to
// it broke, it refused a request of the window, or SDL reported that the display is gone. The
// run cannot go on without the picture the user was looking at, and nothing of SDL or X may be
// called again: with the connection gone, any such call would fail once more, or wait for an
// answer that never comes.
#pragma once

#include "maskgen/process/code_sites.h"

namespace maskgen {

// The failure stop's code for a display that went away.
inline constexpr int kErrorDisplayLost = 162;

// Writes "maskgen: " and `what` with "; no mask file was written" on standard error, then ends
// the run through the failure stop with error 162 at `at`: the terminal's mode, cursor and
// screen are put back by the exit cleanups, an earlier mask stays as it was, and no destructor
// runs, so the window's own teardown never reaches SDL.
[[noreturn]] void StopAsDisplayLost(const char* what, CodeSite at);

// When DISPLAY names an X display, loads Xlib (the copy SDL's x11 driver then uses) and takes
// over its handlers of a broken connection (its own prints a line and calls exit, whose
// destructors call into the dead connection again) and of a refused request (its own prints
// and calls exit too): each ends the run with StopAsDisplayLost from inside the handler, so it
// never returns into Xlib. Called before SDL starts, so that the connection is watched from
// its opening. A connection that xcb ended for want of memory is no display gone: its handler
// ends the run through the failure stop for memory instead (error 203). Does nothing without
// DISPLAY, without Xlib, or in a build without the window.
void WatchXConnection();

}  // namespace maskgen
