// A block of memory for bytes, taken from the C library's allocator. Nothing in justbin takes
// memory through `new`: even its `std::nothrow` form throws inside the C++ library before it
// returns null, and at an address-space limit where the library could not set aside room for
// exceptions at start, that throw ends the process with abort(). A block that cannot be had is
// simply null here, and the run ends with its own message.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace justbin {

struct FreeBlock {
  void operator()(char* block) const noexcept { std::free(block); }
};
using MemoryBlock = std::unique_ptr<char[], FreeBlock>;

// `size` bytes (at least one), left unset; null when the memory cannot be had.
inline MemoryBlock TakeBlock(std::size_t size) noexcept {
  return MemoryBlock(static_cast<char*>(std::malloc(size == 0 ? 1 : size)));
}

// One object of a type that needs no destructor, made in a block of its own, so that large
// tables stay off the stack, whose growth an address-space limit can refuse with a signal.
template <typename T>
struct FreeObject {
  void operator()(T* object) const noexcept { std::free(object); }
};
template <typename T>
using ObjectBlock = std::unique_ptr<T, FreeObject<T>>;

// Null when the memory cannot be had.
template <typename T>
ObjectBlock<T> TakeObject() noexcept {
  static_assert(std::is_trivially_destructible_v<T>);
  void* memory = std::malloc(sizeof(T));
  return ObjectBlock<T>(memory != nullptr ? new (memory) T : nullptr);
}

}  // namespace justbin
