// The note on the terminal while a pause waits with the picture in its window: the user who
// started the run looks at the terminal, which would otherwise stay blank and keep its title.
// The terminal's title says what the window's says (pushed on the terminal's title stack, as
// the terminal picture does, and popped again), and one status line says that the picture is
// in its window and what the next key does. The line is erased (CR, erase to the end of the
// screen) once the pause ends, on every way out, before a line of the program's own on standard
// error, and for a stop until the job continues, so the screen holds the listing alone afterwards.
//
// The note goes to standard error when that is a terminal, or else to the controlling
// terminal (/dev/tty). A terminal that TERM calls dumb, or that is not named, gets the line
// without the title, erased with spaces.
#pragma once

#include <string>
#include <string_view>

namespace maskgen {

// The status line, with `next_step` the words of what the next key does: "-- the picture is in
// its window: press a key to mark the background --", cut to the terminal's `columns` but for
// the last one (0: unknown, not cut).
std::string WindowNoteLine(std::string_view next_step, int columns);

// Writes the note for a pause: the title (`title`, its control characters shown as '?') and
// the status line. Nothing when no terminal can be had.
void ShowWindowNote(std::string_view title, std::string_view next_step);

// Erases the note written by ShowWindowNote, if it is on the terminal: the line, and the
// title put back. Async-signal-safe; writes nothing from a background job.
void EraseWindowNote();

// Around a job-control stop: the note goes while the job is stopped and comes back when it is
// continued in the foreground. Async-signal-safe.
void SuspendWindowNote();
void ResumeWindowNote();

}  // namespace maskgen
