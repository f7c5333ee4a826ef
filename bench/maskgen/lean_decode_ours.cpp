// maskgen-lean's decoder: ours, decoding straight into a static frame laid out as maskgen's
// is. The decoder's files are built for this program without exceptions, run-time types or
// guarded statics, and the few things they take from a C++ runtime are here, so the program
// links against the C library alone and starts like a C program.
#include <stdlib.h>
#include <unistd.h>

#include <new>

#include "bench/maskgen/lean_decode.h"
#include "maskgen/picture/byte_source.h"
#include "maskgen/picture/lzw_decoder.h"
#include "maskgen/picture/lzw_in_place.h"
#include "maskgen/process/failure_stop.h"

namespace {

constexpr std::size_t kRoomBefore = 68 * 1024;
constexpr std::size_t kRoomAfter = 192 * 1024;
static_assert(kRoomBefore >= maskgen::lzw::kInPlaceRoomBefore &&
              kRoomAfter >= maskgen::lzw::InPlaceRoomAfter(kLeanWidth));

// The decoder's table before the frame and its output past the frame behind it; zero as the
// process got it, and none of it resident until the decoder asks for it in one request.
struct FrameStorage {
  alignas(4096) std::uint8_t before[kRoomBefore];
  std::uint8_t frame[kLeanFrameSize];
  std::uint8_t after[kRoomAfter];
};
FrameStorage storage;

// Rows past the frame, which the program's pictures do not have, are dropped.
void DropRow(void*, const std::uint8_t*, std::uint16_t, std::uint16_t, std::int32_t) {}

[[noreturn]] void Fail() {
  static const char kLine[] = "maskgen-lean: the picture cannot be read\n";
  [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  _exit(4);
}

}  // namespace

// What the decoder's files take from the rest of maskgen and from a C++ runtime.
namespace maskgen {
void FailureStop(int, CodeSite, int) {
  Fail();
}
void FailureStopOnError(int, CodeSite) {
  Fail();
}
}  // namespace maskgen

// The tag object of `new (std::nothrow)`, which the C++ runtime would define.
namespace std {
const nothrow_t nothrow{};
}  // namespace std

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return malloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return malloc(size);
}
void operator delete(void* block) noexcept {
  free(block);
}
void operator delete[](void* block) noexcept {
  free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  free(block);
}
extern "C" void __cxa_pure_virtual() {
  Fail();
}

extern "C" std::uint8_t* lean_frame() {
  return storage.frame;
}

extern "C" int lean_decode(const LeanPicture* picture) {
  const maskgen::InPlaceImage image{storage.frame, kLeanWidth, kLeanFrameSize,
                                    kRoomBefore,   kRoomAfter, nullptr};
  maskgen::ImageInfo info;
  info.Width = picture->width;
  info.Height = picture->height;
  info.Flags = picture->interlaced ? maskgen::kInterlaceMask : 0;
  maskgen::MemorySource source(
      {picture->file + picture->raster_at, picture->size - picture->raster_at});
  const maskgen::RowSink rows{&DropRow, nullptr};
  return maskgen::DecodeLzw(source, picture->min_code_size, info, 0, rows, &image) ==
         maskgen::GifResult::Decoded;
}
