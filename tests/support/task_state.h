// What the kernel shows of a process or of one thread (a task) under /proc, for tests that
// wait until a program, or a thread of the test itself, has come to a state, instead of
// waiting a fixed time and hoping it has. Each wait asks every millisecond or so and gives up
// after `patience`.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace test_support {

inline constexpr std::chrono::seconds kTaskPatience{10};

// Waits until the task waits in a kernel function whose name ends with `channel` (its
// wchan: a pipe's writer waits in "pipe_write" or "anon_pipe_write", poll and ppoll in
// "do_sys_poll"). False when it does not within the patience, or when the kernel does not
// show where tasks wait.
bool AwaitWaitChannel(pid_t task, const std::string& channel,
                      std::chrono::milliseconds patience = kTaskPatience);

// Waits until `signal_number`, sent to the task or to its whole process, is pending for
// neither: the task has taken it, and its handler runs or has run. False when it is still
// pending at the end of the patience (or the task is gone before it is taken).
bool AwaitSignalTaken(pid_t task, int signal_number,
                      std::chrono::milliseconds patience = kTaskPatience);

}  // namespace test_support
