// The program's own allocation functions. Memory that cannot be had never becomes an
// exception: a plain `new` (every string, table and buffer of the standard library) ends the
// program through the failure stop with error 203, its restores included, and a `new
// (std::nothrow)` returns null, so that its caller can stop at its own site or make do with
// less. Linked into the program only; the tests keep the library's own.
#include <cstdlib>
#include <new>
#if !defined(__cpp_exceptions)
#include <bits/functexcept.h>  // the throws that the program's own definitions below replace
#endif

#include "maskgen/process/code_sites.h"
#include "maskgen/process/failure_stop.h"

namespace {

void* TakeOrNull(std::size_t size) {
  return std::malloc(size == 0 ? 1 : size);
}

void* TakeAlignedOrNull(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (size + align - 1) / align * align;
  return std::aligned_alloc(align, rounded == 0 ? align : rounded);
}

void* TakeOrStop(void* block) {
  if (block == nullptr) maskgen::FailureStop(maskgen::kErrorOutOfMemory, maskgen::kSiteMemory);
  return block;
}

}  // namespace

void* operator new(std::size_t size) {
  return TakeOrStop(TakeOrNull(size));
}
void* operator new[](std::size_t size) {
  return TakeOrStop(TakeOrNull(size));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return TakeOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return TakeOrNull(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return TakeOrStop(TakeAlignedOrNull(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return TakeOrStop(TakeAlignedOrNull(size, alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return TakeAlignedOrNull(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return TakeAlignedOrNull(size, alignment);
}

void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}

#if !defined(__cpp_exceptions)
// Built without exceptions, the standard library's throws of the code inlined here come to
// these instead of its own, which would bring its exception runtime along: a request for more
// than can ever be had ends the program as memory running out does, and a broken
// precondition, which no input reaches, ends it as an uncaught exception would. Their
// declarations in the library's header say that they do not return.
namespace std {
void __throw_bad_alloc() {
  maskgen::FailureStop(maskgen::kErrorOutOfMemory, maskgen::kSiteMemory);
}
void __throw_bad_array_new_length() {
  maskgen::FailureStop(maskgen::kErrorOutOfMemory, maskgen::kSiteMemory);
}
void __throw_length_error(const char*) {
  maskgen::FailureStop(maskgen::kErrorOutOfMemory, maskgen::kSiteMemory);
}
void __throw_logic_error(const char*) {
  std::abort();
}
void __throw_out_of_range_fmt(const char*, ...) {
  std::abort();
}
}  // namespace std
#endif
