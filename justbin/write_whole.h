// Handing a whole buffer to a descriptor: a write that stores only part of what it was given
// is continued with the rest. A write that a signal interrupts before it stores anything
// (EINTR) is made again, or given up, as the caller asks: the record file stores every finished
// record whatever signal comes, the console gives up a text once the user has asked to stop.
//
// A descriptor in non-blocking mode that takes no more bytes for now (EAGAIN: a parent may
// hand over standard output or standard error so) is waited for until it takes bytes again,
// never a failure; its mode is left as it is, since it belongs to the parent's open file as
// well. The wait ends on a signal as the write would: with WriteAgain it goes on whatever
// signal comes, with GiveUp an ending signal that comes while the text is written gives it up
// (error EINTR), as does one that comes during the wait when one was pending already.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace justbin {

// The system call that stores bytes; tests put a fake in its place.
using WriteProc = ssize_t (*)(int fd, const void* data, std::size_t size);

enum class OnInterrupt : std::uint8_t { WriteAgain, GiveUp };

struct WriteWholeResult {
  std::size_t written = 0;  // bytes stored, also when the write failed or was given up
  int error = 0;            // 0 when every byte is stored, else the system's error number
};

WriteWholeResult WriteWhole(int fd, const char* data, std::size_t size, OnInterrupt on_interrupt,
                            WriteProc write = &::write);

}  // namespace justbin
