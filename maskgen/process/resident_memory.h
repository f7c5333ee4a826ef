// Memory that a run is sure to write in full, given its pages in one request instead of one
// page fault at a time: each fault costs more than the page's own zeroing, and a fresh
// process meets one on every page it writes. Only a hint: where the system declines (a kernel
// without MADV_POPULATE_WRITE, memory that is not private), each page comes at its first write.
#pragma once

#include <cstddef>

namespace maskgen {

// The whole pages inside [start, start + bytes).
void MakeResident(void* start, std::size_t bytes);

// Every page that holds a byte of [start, start + bytes), for memory whose pages around it are
// the caller's own as well.
void MakeResidentAround(void* start, std::size_t bytes);

}  // namespace maskgen
