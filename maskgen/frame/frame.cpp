#include "maskgen/frame/frame.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "maskgen/process/loaded_data.h"
#include "maskgen/process/resident_memory.h"

namespace maskgen {
namespace {

// On whole pages of their own, so that they can be had at once.
struct FrameStorage {
  alignas(4096) std::array<std::uint8_t, kRoomBeforeFrame> before;
  std::array<std::uint8_t, kFrameSize> frame;
  std::array<std::uint8_t, kRoomAfterFrame> after;
};
static_assert(kRoomBeforeFrame % 4096 == 0);

// Module state: the frame is one per process, in static storage so that it is zero as the
// process got it, none of it resident until written, and no allocation of a run's.
FrameStorage storage;
// Whether anything has written the frame or may yet write it through FrameBytes. Until then it
// is still the zero-filled storage the process started with, none of it resident.
MASKGEN_LOADED_DATA bool touched = false;

std::int64_t LinearOffset(std::int32_t x, std::int32_t y) {
  return static_cast<std::int64_t>(y) * kFrameWidth + x;
}

bool InFrame(std::int64_t offset) {
  return offset >= 0 && offset < kFrameSize;
}

// Every run that draws writes the whole frame (its scan repaints every pixel), so at the first
// write all of it is had in one request; a run that stops before drawing never pays for it.
void Touch() {
  if (touched) return;
  MakeResident(storage.frame.data(), kFrameSize);
  touched = true;
}

}  // namespace

void ClearFrame() {
  if (touched) storage.frame.fill(0);
}

void ResetFrame() {
  storage.frame.fill(0);
}

std::uint8_t GetPixel(std::int32_t x, std::int32_t y) {
  const std::int64_t offset = LinearOffset(x, y);
  // Nothing outside the frame is ever read back; an address nothing decodes reads as 0.
  return InFrame(offset) ? storage.frame[static_cast<std::size_t>(offset)] : 0;
}

void PutPixel(std::int32_t x, std::int32_t y, std::uint8_t colour) {
  const std::int64_t offset = LinearOffset(x, y);
  if (!InFrame(offset)) return;
  Touch();
  storage.frame[static_cast<std::size_t>(offset)] = colour;
}

void PutRow(const std::uint8_t* pixels, std::uint16_t y, std::uint16_t count, std::int32_t offset) {
  const std::int64_t start = LinearOffset(offset, y);
  if (start >= kFrameSize || count == 0) return;
  std::int64_t skip = start < 0 ? -start : 0;  // the bytes before offset 0 are dropped
  if (skip >= count) return;
  const std::int64_t first = start + skip;
  const std::int64_t n = std::min<std::int64_t>(count - skip, kFrameSize - first);
  Touch();
  std::memcpy(storage.frame.data() + first, pixels + skip, static_cast<std::size_t>(n));
}

std::uint8_t* FrameWithRoom() {
  return storage.frame.data();
}

void ClaimFrame() {
  touched = true;
}

std::uint8_t* FrameBytes() {
  Touch();
  return storage.frame.data();
}

}  // namespace maskgen
