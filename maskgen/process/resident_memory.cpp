#include "maskgen/process/resident_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace maskgen {

namespace {

// Asks for the pages from `first` up to `last`, both on page boundaries.
void Populate([[maybe_unused]] std::uintptr_t first, [[maybe_unused]] std::uintptr_t last) {
#if defined(MADV_POPULATE_WRITE) && !defined(MASKGEN_PAGE_BY_PAGE)
  if (last > first) {
    // Any failure leaves the pages as they were, to be had one at a time.
    [[maybe_unused]] const int ignored =
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
  }
#endif
}

// Asked each time, a few calls a run: a static would take a page of the zero-filled data.
std::uintptr_t PageSize() {
  return static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

void MakeResident(void* start, std::size_t bytes) {
  const std::uintptr_t page = PageSize();
  const auto from = reinterpret_cast<std::uintptr_t>(start);
  Populate((from + page - 1) & ~(page - 1), (from + bytes) & ~(page - 1));
}

void MakeResidentAround(void* start, std::size_t bytes) {
  const std::uintptr_t page = PageSize();
  const auto from = reinterpret_cast<std::uintptr_t>(start);
  Populate(from & ~(page - 1), (from + bytes + page - 1) & ~(page - 1));
}

}  // namespace maskgen
