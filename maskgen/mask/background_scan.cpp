#include "maskgen/mask/background_scan.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "maskgen/frame/frame.h"
#include "maskgen/mask/byte_block.h"
#include "maskgen/process/resident_memory.h"

namespace maskgen {
namespace {

// The table lives until the process ends and is never destroyed: the exit gives back its
// columns' pages with the rest of the process, where destroying it would unmap each column
// first.
union LastingTable {
  constexpr LastingTable() : table() {}
  ~LastingTable() {}
  RunTable table;
};

// Module state: the one table of the run, which the exit must not destroy (above).
constinit LastingTable lasting;
RunTable& run_table = lasting.table;

void StartTable(RunTable& table) {
  table.Start.clear();
  table.Len.clear();
  table.RunCount = 0;
  table.RunLength = 0;
}

constexpr int kStepBlocks = 4;
static_assert(kFrameSize % (kStepBlocks * kBlock) == 0, "the frame is scanned in whole steps");

// For each 8-bit mask: the positions of its set bits, lowest first and padded with zeros, and
// how many bits are set. The scan writes all eight positions of a mask at once and moves on
// by the count only, so the next positions written overwrite the padding. Every position is
// there twice, as 0 to 7 for the first 8 bytes of a block and as 8 to 15 for the last 8.
struct BitPositions {
  alignas(32) std::int32_t at[2][256][8] = {};
  std::uint8_t count[256] = {};
};

constexpr BitPositions MakeBitPositions() {
  BitPositions table;
  for (unsigned mask = 0; mask < 256; ++mask) {
    for (std::int32_t bit = 0; bit < 8; ++bit) {
      if ((mask >> bit) & 1) {
        table.at[0][mask][table.count[mask]] = bit;
        table.at[1][mask][table.count[mask]] = 8 + bit;
        table.count[mask] += 1;
      }
    }
  }
  return table;
}

constexpr BitPositions kBitPositions = MakeBitPositions();

// A frame holds at most one run for every other pixel. Each column has room behind that many
// for the eight entries that the last 8 bytes of the frame write.
constexpr std::size_t kMostRuns = kFrameSize / 2;
constexpr std::size_t kColumnSize = kMostRuns + 8;

// Writes base plus each of the eight positions, four at a time.
void PutPositions(std::int32_t* to, Lanes4 base, const std::int32_t* positions) {
  Lanes4 low, high;
  std::memcpy(&low, positions, sizeof low);
  std::memcpy(&high, positions + 4, sizeof high);
  low += base;
  high += base;
  std::memcpy(to, &low, sizeof low);
  std::memcpy(to + 4, &high, sizeof high);
}

// Writes the frame offsets of the run starts (or ends) that one byte of a block's mask marks:
// byte `half` (0 or 1) of the mask, with the block's own offset in every lane of `block`.
// Returns how many it wrote.
std::size_t PutEdges(std::int32_t* to, Lanes4 block, int half, std::uint32_t mask) {
  PutPositions(to, block, kBitPositions.at[half][mask]);
  return kBitPositions.count[mask];
}

// Turns the ends of runs first to last - 1 into their lengths.
void MakeLengths(const std::int32_t* starts, std::int32_t* ends, std::size_t first,
                 std::size_t last) {
  for (std::size_t i = first; i < last; ++i) ends[i] -= starts[i];
}

constexpr std::size_t kLengthStretch = 512;
// A frame with many runs writes many pages of both columns. Their pages are had in requests
// that double, running ahead of the runs found by more than the runs between two stretches
// can reach, once the runs found fill two pages of each column: a frame with fewer runs takes
// only the pages its runs need, one at a time, where a request would have made pages resident
// that no run writes.
constexpr std::size_t kFirstRequest = 4096;
constexpr std::size_t kRunsBeforeRequests = 2048;

void MakeColumnsResident(std::int32_t* starts, std::int32_t* ends, std::size_t& resident,
                         std::size_t ended) {
  if (ended < kRunsBeforeRequests) return;
  if (ended + 2 * kLengthStretch <= resident || resident >= kColumnSize) return;
  const std::size_t more = std::min(std::max(resident, kFirstRequest), kColumnSize - resident);
  MakeResident(starts + resident, more * sizeof *starts);
  MakeResident(ends + resident, more * sizeof *ends);
  resident += more;
}

// The size from which a column is a mapping of its own: the scan's, and no table a test builds.
// The columns mapped, so that each goes back the way it came; one that cannot be mapped, or
// that finds no free slot, comes from the heap, where memory that cannot be had stops the
// program as every request does.
constexpr std::size_t kMappedColumn = kColumnSize;
std::int32_t* mapped_columns[4] = {};

}  // namespace

std::int32_t* RunColumnAllocator::allocate(std::size_t count) {
  std::int32_t** const slot =
      std::find(std::begin(mapped_columns), std::end(mapped_columns), nullptr);
  if (count >= kMappedColumn && slot != std::end(mapped_columns)) {
    void* column = mmap(nullptr, count * sizeof(std::int32_t), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (column != MAP_FAILED) return *slot = static_cast<std::int32_t*>(column);
  }
  return UnsetElementAllocator<std::int32_t>::allocate(count);
}

void RunColumnAllocator::deallocate(std::int32_t* column, std::size_t count) noexcept {
  std::int32_t** const slot =
      std::find(std::begin(mapped_columns), std::end(mapped_columns), column);
  if (column == nullptr || slot == std::end(mapped_columns)) {
    UnsetElementAllocator<std::int32_t>::deallocate(column, count);
    return;
  }
  *slot = nullptr;
  munmap(column, count * sizeof(std::int32_t));
}

const RunTable& Runs() {
  return run_table;
}

void ResetRunTable() {
  run_table = RunTable{};
}

void ScanRuns() {
  RunTable& table = run_table;
  // Sized once for the most runs there can be; the columns leave new entries unset, so this
  // writes nothing, and only the entries of runs found are ever touched.
  table.Start.resize(kColumnSize);
  table.Len.resize(kColumnSize);
  std::int32_t* const starts = table.Start.data();
  // The Len column first holds each run's end (the offset just past its last pixel), which is
  // then turned into the run's length.
  std::int32_t* const ends = table.Len.data();
  std::uint8_t* const frame = FrameBytes();
  std::size_t started = 0;
  std::size_t ended = 0;
  std::size_t measured = 0;  // the runs before this one have their lengths already
  std::uint32_t before = 0;  // 1 when the byte before the block is background
  std::size_t resident = 0;  // the entries whose pages were asked for

  Lanes4 block{};  // the block's frame offset, in every lane
  // Four blocks a step: their masks make one 64-bit word, so a step without an edge, most of
  // a picture with large areas, costs one test where each block took its own.
  for (std::int32_t base = 0; base < kFrameSize; base += kStepBlocks * kBlock) {
    std::uint64_t zeros = 0;
    for (int i = 0; i < kStepBlocks; ++i) {
      Bytes16 v;
      std::memcpy(&v, frame + base + i * kBlock, sizeof v);
      const Bytes16 zero = reinterpret_cast<Bytes16>(v == 0);
      // Every pixel c becomes 255 - c. A background pixel would become FFh; the XOR with FEh
      // makes it 01h.
      const Bytes16 painted = ~v ^ (zero & 0xFE);
      std::memcpy(frame + base + i * kBlock, &painted, sizeof painted);
      zeros |= std::uint64_t{ByteMask(zero)} << (i * kBlock);
    }

    // A byte that differs in kind (background or not) from the byte before it is an edge: a
    // background byte after one that is not starts a run, and any other byte after a
    // background one ends a run.
    const std::uint64_t edges = zeros ^ ((zeros << 1) | before);
    before = zeros >> 63;
    if (edges == 0) {
      block += kStepBlocks * kBlock;
      continue;
    }
    for (int i = 0; i < kStepBlocks; ++i, block += kBlock) {
      const std::uint32_t block_edges = static_cast<std::uint32_t>(edges >> (i * kBlock)) & 0xFFFF;
      if (block_edges == 0) continue;
      const std::uint32_t block_zeros = static_cast<std::uint32_t>(zeros >> (i * kBlock));
      const std::uint32_t run_starts = block_edges & block_zeros;
      const std::uint32_t run_ends = block_edges & ~block_zeros;
      started += PutEdges(starts + started, block, 0, run_starts & 0xFF);
      started += PutEdges(starts + started, block, 1, run_starts >> 8);
      ended += PutEdges(ends + ended, block, 0, run_ends & 0xFF);
      ended += PutEdges(ends + ended, block, 1, run_ends >> 8);
    }
    // Ends become lengths a stretch at a time, while both columns are still in the cache.
    if (ended - measured >= kLengthStretch) {
      MakeLengths(starts, ends, measured, ended);
      measured = ended;
      MakeColumnsResident(starts, ends, resident, ended);
    }
  }
  if (before != 0) ends[ended++] = kFrameSize;  // the last run reaches the end of the frame
  MakeLengths(starts, ends, measured, ended);
  table.Start.resize(started);
  table.Len.resize(ended);
  table.RunCount = static_cast<std::uint32_t>(ended);
  table.RunLength = ended != 0 ? ends[ended - 1] : 0;
}

void ScanRunsByPixel() {
  RunTable& table = run_table;
  StartTable(table);
  bool in_run = false;
  std::int32_t position = 0;
  std::int32_t run_length = 0;

  // A run's start is written when its first pixel is visited, its length when the first pixel
  // after it is, or after the last pixel of the frame.
  for (std::uint16_t row = 0; row < kFrameHeight; ++row) {
    for (std::uint16_t column = 0; column < kFrameWidth; ++column) {
      const std::uint8_t c = GetPixel(column, row);
      if (c != 0) {
        if (in_run) {
          table.Len.push_back(run_length);
          table.RunCount += 1;
        }
        PutPixel(column, row, static_cast<std::uint8_t>(255 - c));
        position += 1;
        in_run = false;
      } else {
        if (!in_run) {
          table.Start.push_back(position);
          run_length = 0;
        }
        in_run = true;
        position += 1;
        run_length += 1;
        PutPixel(column, row, 1);
      }
    }
  }
  if (in_run) {
    table.Len.push_back(run_length);
    table.RunCount += 1;
  }
  table.RunLength = run_length;
}

}  // namespace maskgen
