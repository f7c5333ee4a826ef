// The signals that end a run early: SIGINT (the user's break), SIGTERM and SIGHUP. Their
// handlers only note the signal; the run notices it after every line and at every wait for
// source input, writes out every finished record and then ends.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace justbin {

// Installs the handlers, without SA_RESTART so that a blocked open or read returns. A signal
// that was ignored when the program started stays ignored.
void InstallSignalHandlers();

// The first ending signal received, or 0.
int PendingEndingSignal();

// Forgets a received signal (for tests).
void ResetEndingSignals();

// Waits until `fd` can be read without blocking. An ending signal that arrives before or during
// the wait ends it; there is no window in which a signal could be missed and the wait block
// for ever.
enum class WaitResult { Ready, EndingSignal };
WaitResult WaitUntilReadable(int fd);

// Waits until `fd` takes bytes again. `seen` is the ending signal that was pending already when
// the caller began (0 for none): an ending signal that arrives before or during the wait ends it,
// and so, while one is pending, does a further one that comes during the wait.
WaitResult WaitUntilWritable(int fd, int seen);

// Starts `body(argument)` on a thread of its own that never takes a signal, so that every ending
// signal reaches the run's thread; a `stack_size` of 0 keeps the system's. False when the
// thread cannot be started.
bool StartThreadWithoutSignals(pthread_t& thread, void* (*body)(void*), void* argument,
                               std::size_t stack_size = 0);

// Ends the process the way the signal itself would have (after the run has tidied up).
[[noreturn]] void EndBySignal(int signal_number);

}  // namespace justbin
