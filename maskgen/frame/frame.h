// The frame: 640 x 480 one-byte colour indices in one linear sequence, pixel (x, y) at offset
// y * 640 + x, that the picture is decoded into, the scan reads and marks, and the display
// shows. Writes at offset 307,200 or beyond change nothing; a row wider than 640 carries on
// into the next rows. The frame is one per process: its storage is zero as the process gets
// it, and none of it is resident until something writes it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace maskgen {

inline constexpr std::int32_t kFrameWidth = 640;
inline constexpr std::int32_t kFrameHeight = 480;
inline constexpr std::int32_t kFrameSize = kFrameWidth * kFrameHeight;  // 307,200

std::uint8_t GetPixel(std::int32_t x, std::int32_t y);
void PutPixel(std::int32_t x, std::int32_t y, std::uint8_t colour);
// Writes count bytes from linear offset y * 640 + offset on; y is taken as unsigned.
void PutRow(const std::uint8_t* pixels, std::uint16_t y, std::uint16_t count, std::int32_t offset);
// Every pixel back to colour 0; a frame nothing has written is left as it is, zero already.
void ClearFrame();

// The frame's pixels lie with room before and after them that nothing else uses, so that a
// decoder can write a picture of the frame's width straight into the frame: its own tables
// before, and output that runs past the frame behind. ClaimFrame comes before the first write
// through FrameWithRoom: the frame counts as written from then on, and its pages are the
// writer's to make resident.
inline constexpr std::size_t kRoomBeforeFrame = 68 * 1024;
inline constexpr std::size_t kRoomAfterFrame = 192 * 1024;
std::uint8_t* FrameWithRoom();
void ClaimFrame();

// A direct view of the kFrameSize bytes, for the scan's fast path, the displays and tests.
std::uint8_t* FrameBytes();

// Every pixel zero, for tests.
void ResetFrame();

}  // namespace maskgen
