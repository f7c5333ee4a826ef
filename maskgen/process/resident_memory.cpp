#include "maskgen/process/resident_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace maskgen {

void MakeResident(void* start, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE) && !defined(MASKGEN_PAGE_BY_PAGE)
  // Asked each time, a few calls a run: a static would take a page of the zero-filled data.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t first = (from + page - 1) & ~(page - 1);
  const std::uintptr_t last = (from + bytes) & ~(page - 1);
  if (last > first) {
    // Any failure leaves the pages as they were, to be had one at a time.
    [[maybe_unused]] const int ignored =
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
  }
#else
  static_cast<void>(start);
  static_cast<void>(bytes);
#endif
}

}  // namespace maskgen
