// The screen: a frame of 640 x 480 one-byte colour indices in one linear sequence (pixel (x, y)
// at offset y * 640 + x) and a palette of 256 red, green, blue entries of 6-bit levels. Every
// other module reaches them only through these operations. Writes at offset 307,200 or beyond
// change nothing; a row wider than 640 carries on into the next rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "maskgen/palette.h"
#include "maskgen/screen/display.h"

namespace maskgen {

inline constexpr std::int32_t kFrameWidth = 640;
inline constexpr std::int32_t kFrameHeight = 480;
inline constexpr std::int32_t kFrameSize = kFrameWidth * kFrameHeight;  // 307,200

// Start-up: the frame and palette are zero, the display is the null display.
void InitScreen();
// On: the display shows the frame and every pixel is colour 0. Off: back to text.
void SetGraphicsMode(bool on);
std::uint8_t GetPixel(std::int32_t x, std::int32_t y);
void PutPixel(std::int32_t x, std::int32_t y, std::uint8_t colour);
// Writes count bytes from linear offset y * 640 + offset on; y is taken as unsigned.
void PutRow(const std::uint8_t* pixels, std::uint16_t y, std::uint16_t count, std::int32_t offset);
// Loads all 256 entries (the table is not kept or changed).
void SetPalette(const Palette& table);
// Asks the display to show the frame as it is now (after the scan has marked it).
void PresentFrame();

// The frame's pixels lie with room before and after them that nothing else uses, so that a
// decoder can write a picture of the frame's width straight into the frame: its own tables
// before, and output that runs past the frame behind. ClaimFrame comes before the first write
// through FrameWithRoom: the frame counts as written from then on, and its pages are the
// writer's to make resident.
inline constexpr std::size_t kRoomBeforeFrame = 68 * 1024;
inline constexpr std::size_t kRoomAfterFrame = 192 * 1024;
std::uint8_t* FrameWithRoom();
void ClaimFrame();

// Direct views, for the scan's fast path, the display layers and tests.
std::uint8_t* FrameBytes();          // kFrameSize bytes
const std::uint8_t* PaletteBytes();  // kPaletteBytes bytes
bool GraphicsModeOn();

// The display behind the frame; null means the null display. Not owned.
void SetDisplay(Display* display);
Display& CurrentDisplay();

// Back to the state at program start, for tests.
void ResetScreen();

}  // namespace maskgen
