#include "maskgen/screen/frame.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// Zero as the process got it, none of it resident until written.
FrameStorage storage;

struct Screen {
  Palette palette{};
  bool graphics = false;
  // Whether anything has written the frame or may yet write it through FrameBytes. Until then it
  // is still the zero-filled storage the process started with, none of it resident.
  bool touched = false;
  Display* display = nullptr;
};

Screen screen;
NullDisplay null_display;

std::int64_t LinearOffset(std::int32_t x, std::int32_t y) {
  return static_cast<std::int64_t>(y) * kFrameWidth + x;
}

bool InFrame(std::int64_t offset) {
  return offset >= 0 && offset < kFrameSize;
}

// Every run that draws writes the whole frame (its scan repaints every pixel), so at the first
// write all of it is had in one request; a run that stops before drawing never pays for it.
void Touch() {
  if (screen.touched) return;
  MakeResident(storage.frame.data(), kFrameSize);
  screen.touched = true;
}

// Every pixel back to colour 0; a frame nothing has written is zero already.
void ClearFrame() {
  if (screen.touched) storage.frame.fill(0);
}

}  // namespace

void InitScreen() {
  ClearFrame();
  screen.palette.fill(0);
  screen.graphics = false;
  screen.display = nullptr;
}

void ResetScreen() {
  storage.frame.fill(0);
  screen.palette.fill(0);
  screen.graphics = false;
  screen.display = nullptr;
}

void SetGraphicsMode(bool on) {
  if (on) ClearFrame();
  screen.graphics = on;
  CurrentDisplay().ShowMode(on);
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

void SetPalette(const Palette& table) {
  screen.palette = table;
  CurrentDisplay().ShowFrame(storage.frame.data(), screen.palette.data());
}

void PresentFrame() {
  CurrentDisplay().ShowFrame(storage.frame.data(), screen.palette.data());
}

std::uint8_t* FrameWithRoom() {
  return storage.frame.data();
}

void ClaimFrame() {
  screen.touched = true;
}

std::uint8_t* FrameBytes() {
  Touch();
  return storage.frame.data();
}
const std::uint8_t* PaletteBytes() {
  return screen.palette.data();
}
bool GraphicsModeOn() {
  return screen.graphics;
}

void SetDisplay(Display* display) {
  screen.display = display;
}
Display& CurrentDisplay() {
  return screen.display != nullptr ? *screen.display : null_display;
}

}  // namespace maskgen
