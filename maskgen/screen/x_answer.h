// Whether the X display that DISPLAY names answers at all, asked before SDL is handed it. Xlib
// connects and waits for the server's greeting with no limit: a socket whose listener never
// answers, or a server that hangs, would hold the run for ever before its first pause, with
// nothing said. So the program greets the server itself first, as every X client begins, and
// waits a few seconds for the first byte of its answer. Only the greeting is asked for: what
// the server says (welcome or refusal) is Xlib's to read, on a connection of its own.
#pragma once

#include <string_view>

namespace maskgen {

// How long a display has to answer the greeting.
inline constexpr int kDisplayAnswerSeconds = 3;

enum class XAnswer {
  Answered,    // the server answered (or closed the connection): SDL may try it
  Silent,      // connected, but no answer in time, or the server takes no connection now
  NotReached,  // nothing listens there, or the name is of a kind not asked here: SDL decides
};

// Greets the display named `display` (DISPLAY's value: ":0", "unix:0.1", "host:10") and waits
// at most `seconds` for its answer. With `kept`, the connection of a display that answered is
// handed back open there (-1 otherwise), for the caller to close once its own connection is
// made: an X server that has no other client resets itself when its last client goes, and a
// connection made during the reset fails (Xvfb does so), which would cost the run its window.
XAnswer AskXDisplay(std::string_view display, int seconds = kDisplayAnswerSeconds,
                    int* kept = nullptr);

// An XAUTHORITY that names something other than a regular file (a FIFO, /dev/zero) would hold
// Xlib reading it for ever; it is set empty, so that Xlib connects with no cookie, as when the
// file is missing.
void DropUnreadableCookieFile();

}  // namespace maskgen
