// How the process meets its surroundings at start and on signals. Standard descriptors closed
// at start are reopened on /dev/null, so no file the program opens can take their place.
// SIGPIPE and SIGXFSZ are ignored: a write to a closed pipe or past the file size limit then
// fails like any other write and reaches the failure stop. SIGINT, the user break, ends the run
// at once with status 255 and nothing more written; SIGTERM and SIGHUP end it with 128 + the
// signal number. Each of these runs the exit cleanups first (terminal mode, text cursor, a
// temporary mask file). A stop from the terminal (Ctrl-Z) runs the suspend hook before the
// stop and the resume hook after it; SIGCONT, after any stop, wakes a pause to see whether
// the job still has the terminal.
#pragma once

#include <signal.h>

namespace maskgen {

inline constexpr int kUserBreakStatus = 255;

void ReopenClosedStandardDescriptors();

// Signals ignored when the program starts (a job started with nohup, say) stay ignored.
void InstallSignalHandlers();

// What a stop from the terminal (Ctrl-Z) calls: `suspend` before the job stops, `resume` once
// it is continued. The display layer registers them at start, to hand the terminal back in its
// own mode and take it again. Both must be async-signal-safe; null calls nothing.
using SuspendHook = void (*)();
void SetSuspendHooks(SuspendHook suspend, SuspendHook resume);

// Holds back the signals that end the program (SIGINT, SIGTERM, SIGHUP) while it lives, so
// that none comes between making something and registering the exit cleanup that undoes it.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Ends the program as a user break: the exit cleanups, then status 255. Async-signal-safe.
[[noreturn]] void UserBreak();

}  // namespace maskgen
