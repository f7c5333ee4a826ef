// The background scan: reads the frame as one line of 307,200 pixels, row after row, records
// every maximal stretch of colour-0 pixels (the background) as a run, and repaints the frame so
// the user sees what was found: background pixels become colour 1, every other pixel c becomes
// 255 - c. A run that reaches the end of a row carries on at the start of the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "maskgen/mask/unset_element_allocator.h"

namespace maskgen {

// The storage of a run table's column: a column of a frame's most runs is a mapping of its own,
// had straight from the system, so that a run asks nothing of the heap for it; smaller ones,
// and one the system does not map, come from the heap.
struct RunColumnAllocator : UnsetElementAllocator<std::int32_t> {
  template <typename U>
  struct rebind {
    using other = RunColumnAllocator;
  };
  std::int32_t* allocate(std::size_t count);
  void deallocate(std::int32_t* column, std::size_t count) noexcept;
};

// A column of the run table: the scan sizes it once for the most runs a frame can hold and
// writes each entry itself, so the sizing touches no memory.
using RunColumn = std::vector<std::int32_t, RunColumnAllocator>;

// The runs of the last scan, in increasing order of Start; entries 0 to RunCount - 1 of Start
// and Len are valid. The table grows as needed: a frame of alternating pixels has 153,600 runs.
struct RunTable {
  RunColumn Start;  // linear offset of each run's first pixel, row * 640 + column
  RunColumn Len;    // its length, 1 to 307,200
  std::uint32_t RunCount = 0;
  // The scan's RunLength when it finished: the length of the last run recorded, 0 when none.
  std::int32_t RunLength = 0;
};

// The table filled by the last scan.
const RunTable& Runs();

// Scans the whole frame, fills the run table afresh and repaints every pixel. Works over the
// frame's bytes 16 at a time.
void ScanRuns();

// The same scan pixel by pixel through GetPixel and PutPixel, exactly as the background is
// defined. It gives the same table and the same repainted frame as ScanRuns; tests check the
// fast scan against it and benchmarks measure the gain.
void ScanRunsByPixel();

// Empties the run table, for tests.
void ResetRunTable();

}  // namespace maskgen
