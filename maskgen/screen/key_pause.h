// The keyboard pause. On a terminal a pause throws away what was typed before it, waits for one
// new key and leaves that key unread; the program never reads what is typed, except the first
// byte of the key that ends a pause of the listing, to see whether it is q. Pauses wait only
// when someone can answer them: standard input is the controlling terminal and the process is
// in its foreground process group. Otherwise (a file, a pipe, /dev/null, a background job) a
// pause returns at once, so unattended runs never wait.
//
// A pause means "look, then press a key", so it also waits only while there is something to
// look at: the pauses with the picture on view only while a display shows it, those of the
// listing only when the listing goes to the terminal. A run in which no pause waits is
// therefore the same as an unattended one.
#pragma once

#include <cstdint>
#include <string>

#include "maskgen/screen/display.h"

namespace maskgen {

// True when a pause waits for the user (see above). Asked afresh at every pause, since a job
// can be moved between foreground and background while it runs.
bool PausesAreInteractive();

// False when no pause of the listing can ever wait: standard input or standard output is no
// terminal (each stays what it is for the whole run) and no test hook is set. A long listing
// asks this once rather than the terminal driver at every pause.
bool ListingPausesCanWait();

// Flushes standard output so the user sees what came before, discards pending input, puts the
// terminal in non-canonical mode without echo (signals still on, so Ctrl-C is a user break),
// waits until one new byte can be read, and puts the terminal's mode back. While it waits,
// `display` is asked too when it reports events: a key there ends the pause; closing it ends the
// run as a user break, with a line on standard error saying so. Returns at once when pauses
// are not interactive.
void WaitKey(Display& display);

// A pause with the picture on view: WaitKey when the display shows the frame to the user,
// nothing otherwise. While a pause with the picture in a window waits, the terminal says so
// (window_note.h).
void WaitKeyOnPicture(Display& display);

// What the key that ends a pause of the listing asks for: the run lines up to the next pause,
// or no more of the listing, as q in a pager.
enum class ListingKey { Next, Stop };

// A pause of the listing, after `listed` of `total` run lines with `next` to come before the
// next pause: WaitKey, saying while it waits what the keys do. The saying is a prompt on the
// terminal the listing is on: standard error when it is that terminal, or else the
// controlling terminal (/dev/tty). It is written only while the pause waits, with the cursor
// left on its first character, and erased from there to the end of the screen (CR, erase
// below) once the pause ends, on every way out, and for a stop until the job continues, so
// that the screen holds the listing alone even when the terminal was narrowed meanwhile. The
// key that ends the pause is read off the terminal: q or Q asks to stop; any other key, a key
// in a display, and a pause that does not wait ask for the next lines.
ListingKey WaitKeyInListing(Display& display, std::uint32_t listed, std::uint32_t next,
                            std::uint32_t total);

// The prompt of that pause: "-- 20 of 608 runs: a key for the next 20, q to stop listing --".
// A terminal of `columns` (0: unknown) narrower than that gets a shorter prompt, cut to fit but
// for the last column if need be, so that it takes one row when it is written.
std::string ListingPrompt(std::uint32_t listed, std::uint32_t next, std::uint32_t total,
                          int columns);

// Exit cleanup, async-signal-safe: erases the prompt of a pause of the listing, puts back the
// terminal mode a pause changed and, once a pause has used the terminal, discards the input
// still pending there (the key that ended the last pause), so that it does not reach the shell
// as typed input.
void RestoreTerminal();

// Around a job-control stop in the middle of a pause: hands the terminal back in its own mode
// without the listing's prompt, and takes it again, prompt and all, when the job is continued
// in the foreground. Async-signal-safe.
void SuspendPauseMode();
void ResumePauseMode();

// For tests: called in place of the wait, after standard output has been flushed.
using PauseHook = void (*)();
void SetPauseHook(PauseHook hook);

// Back to the state at program start, for tests.
void ResetKeyPause();

}  // namespace maskgen
