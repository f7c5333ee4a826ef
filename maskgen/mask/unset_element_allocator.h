// An allocator for vectors whose new elements stay unset until written.
#pragma once

#include <memory>
#include <new>
#include <utility>

namespace maskgen {

// Storage that leaves new elements unset. A vector sized once for the most elements it can
// ever need, whose user writes each entry itself, then takes its size without touching the
// memory, and nothing past the entries written is ever written.
template <typename T>
struct UnsetElementAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetElementAllocator<U>;
  };
  UnsetElementAllocator() = default;
  template <typename U>
  UnsetElementAllocator(const UnsetElementAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

}  // namespace maskgen
