#include "maskgen/background_scan.h"

#include <bit>
#include <cstring>

#include "maskgen/screen/frame.h"

namespace maskgen {
namespace {

// Most pictures have a few hundred runs; the first growth step is never taken for them.
constexpr std::size_t kInitialRunCapacity = 4097;

RunTable run_table;

void StartTable(RunTable& table) {
  table.Start.clear();
  table.Len.clear();
  table.Start.reserve(kInitialRunCapacity);
  table.Len.reserve(kInitialRunCapacity);
  table.RunCount = 0;
  table.RunLength = 0;
}

void RecordRun(RunTable& table, std::int32_t start, std::int32_t length) {
  table.Start.push_back(start);
  table.Len.push_back(length);
  table.RunCount += 1;
  table.RunLength = length;
}

using Word = std::uint64_t;
constexpr Word kLowSevenBits = 0x7F7F7F7F7F7F7F7FULL;
constexpr Word kHighBits = 0x8080808080808080ULL;
static_assert(kFrameSize % sizeof(Word) == 0, "the frame is scanned in whole words");

// 0x80 in each byte of w that is zero and 0 in every other byte. Adding 0x7F to the low seven
// bits sets bit 7 for any non-zero low part without a carry into the next byte, so unlike the
// usual "has a zero byte" test this is exact for every byte, not only the lowest zero.
Word ZeroByteFlags(Word w) {
  return ~(((w & kLowSevenBits) + kLowSevenBits) | w | kLowSevenBits);
}

// The flags with byte 0 at the lowest address in the lowest bits, whatever the machine's order.
Word InAddressOrder(Word flags) {
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(flags);
  return flags;
}

}  // namespace

const RunTable& Runs() {
  return run_table;
}

void ResetRunTable() {
  run_table = RunTable{};
}

void ScanRuns() {
  RunTable& table = run_table;
  StartTable(table);
  std::uint8_t* frame = FrameBytes();
  bool in_run = false;
  std::int32_t run_start = 0;

  for (std::int32_t base = 0; base < kFrameSize; base += static_cast<std::int32_t>(sizeof(Word))) {
    Word w;
    std::memcpy(&w, frame + base, sizeof w);
    const Word zero_flags = ZeroByteFlags(w);
    // Every byte complemented; the zero bytes, now FFh, turned into 01h by flipping 0xFE.
    const Word painted = ~w ^ ((zero_flags >> 7) * 0xFE);
    std::memcpy(frame + base, &painted, sizeof painted);

    // Walk the edges inside the word: in a run the next non-zero byte ends it, outside one the
    // next zero byte starts one. Words wholly inside or outside a run leave the loop at once.
    Word zeros = InAddressOrder(zero_flags);
    Word others = zeros ^ kHighBits;
    for (;;) {
      const Word edge = in_run ? others : zeros;
      if (edge == 0) break;
      const Word lowest = edge & (~edge + 1);
      const std::int32_t position = base + std::countr_zero(edge) / 8;
      if (in_run) {
        RecordRun(table, run_start, position - run_start);
      } else {
        run_start = position;
      }
      in_run = !in_run;
      const Word passed = (lowest << 1) - 1;  // all ones when the edge is in the last byte
      zeros &= ~passed;
      others &= ~passed;
    }
  }
  if (in_run) RecordRun(table, run_start, kFrameSize - run_start);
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
