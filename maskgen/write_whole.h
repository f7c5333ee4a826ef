// Handing a whole buffer to a file descriptor: a write that stores only part of what it was
// given goes on with the rest, and one that a signal interrupts (EINTR) is made again. Every
// write of maskgen to a descriptor goes through here. Async-signal-safe, so the exit cleanups
// use it from signal handlers too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

namespace maskgen {

enum class WriteEnd : std::uint8_t {
  Whole = 0,          // every byte is stored
  StoredNothing = 1,  // a write stored no byte and gave no error
  Failed = 2,         // a write failed; errno still holds its error number
};

inline void PrintTo(WriteEnd end, std::ostream* os) {
  static constexpr const char* kNames[] = {"Whole", "StoredNothing", "Failed"};
  *os << static_cast<int>(end) << " (" << kNames[static_cast<int>(end)] << ')';
}

// What a descriptor in non-blocking mode that takes no more bytes for now (EAGAIN) means: a
// failure like any other, or a wait until it takes bytes again.
enum class WhenBusy : std::uint8_t { Fail, Wait };

WriteEnd WriteWhole(int fd, const char* data, std::size_t size,
                    WhenBusy when_busy = WhenBusy::Fail);

}  // namespace maskgen
