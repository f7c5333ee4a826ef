// Handing a whole buffer to a file descriptor: a write that stores only part of what it was
// given goes on with the rest, and one that a signal interrupts (EINTR) is made again. A
// descriptor in non-blocking mode that takes no more bytes for now (EAGAIN; a parent may hand
// over standard output or standard error so, and the mode belongs to the parent's open file
// as well, so it is left as it is) is waited for until it takes bytes again: never a failure,
// and no byte is lost. Every write of maskgen to a descriptor goes through here.
// Async-signal-safe, so the exit cleanups use it from signal handlers too.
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

WriteEnd WriteWhole(int fd, const char* data, std::size_t size);

}  // namespace maskgen
