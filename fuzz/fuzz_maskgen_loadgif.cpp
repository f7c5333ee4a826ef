// Feeds arbitrary bytes to the picture loader as the picture's file. On every input: the
// result is one of the defined codes, or the failure stop was reached with error 100 (the
// data ended where no count is taken); the frame holds exactly what the rows handed on put
// there and nothing was written beside it; reading the same bytes from a file in small
// requests comes to the same outcome, frame and palette; and decoding them straight into an
// image of the picture's own width comes to the same outcome, with the image holding what
// the rows handed on put into one of the same layout.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "maskgen/frame/frame.h"
#include "maskgen/picture/byte_source.h"
#include "maskgen/picture/gif_reader.h"
#include "maskgen/picture/lzw_in_place.h"
#include "maskgen/process/failure_stop.h"

namespace {

using namespace maskgen;

struct StopReached {
  int code;
};

void ThrowStop(int code, CodeSite) {
  throw StopReached{code};
}

// What the frame must hold: every row byte at its linear offset, when inside the frame.
std::array<std::uint8_t, kFrameSize> expected_frame;

void PutRowInFrameAndNoteIt(void*, const std::uint8_t* row, std::uint16_t y, std::uint16_t width,
                            std::int32_t offset) {
  PutRow(row, y, width, offset);
  for (std::int64_t i = 0; i < width; ++i) {
    const std::int64_t at = std::int64_t{y} * kFrameWidth + offset + i;
    if (at < kFrameSize) expected_frame[static_cast<std::size_t>(at)] = row[i];
  }
}

struct Outcome {
  int result = -1;  // a GifResult, or -1 when the stop was reached
  int stop_code = 0;
  bool header_refused = false;
  std::size_t held = 0;  // bytes held by a refused header
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  Palette palette{};
  bool operator==(const Outcome&) const = default;
};

Outcome Read(ByteSource& source, const RowSink& rows, const InPlaceImage* in_place = nullptr) {
  try {
    const GifReading reading = ReadGifStream(source, 0, rows, in_place);
    return Outcome{static_cast<int>(reading.result),
                   0,
                   reading.header_refused,
                   reading.held.count,
                   reading.width,
                   reading.height,
                   reading.palette};
  } catch (const StopReached& stop) {
    return Outcome{-1, stop.code};
  }
}

Outcome Load(ByteSource& source) {
  ResetFrame();
  expected_frame.fill(0);
  return Read(source, {&PutRowInFrameAndNoteIt, nullptr});
}

// An image laid out for decoding in place, and where its RowSink puts rows for the comparison:
// row y at y * width, nothing beyond the image's end.
constexpr std::size_t kMostImageBytes = 1 << 20;
constexpr std::size_t kRoomBefore = lzw::kInPlaceRoomBefore;
struct alignas(4096) LaidOut {
  std::uint8_t before[kRoomBefore];
  std::uint8_t image[kMostImageBytes];
  std::uint8_t after[lzw::InPlaceRoomAfter(0xFFFF)];
};
LaidOut laid_out;
std::array<std::uint8_t, kMostImageBytes> handed_on_image;
std::uint8_t* row_image = nullptr;
std::int64_t row_image_width = 0;
std::int64_t row_image_size = 0;

void PutRowInImage(void*, const std::uint8_t* row, std::uint16_t y, std::uint16_t width,
                   std::int32_t offset) {
  const std::int64_t start = std::int64_t{y} * row_image_width + offset;
  if (start >= row_image_size) return;
  const std::int64_t n = std::min<std::int64_t>(width, row_image_size - start);
  std::memcpy(row_image + start, row, static_cast<std::size_t>(n));
}

// Decodes `data` into the image, through its RowSink or in place.
Outcome DecodeIntoImage(const std::uint8_t* data, std::size_t size, std::uint8_t* image,
                        std::int32_t width, std::int32_t rows, bool in_place) {
  row_image = image;
  row_image_width = width;
  row_image_size = std::int64_t{width} * rows;
  std::memset(image, 0, static_cast<std::size_t>(row_image_size));
  const InPlaceImage target{image,  width, width * rows, kRoomBefore, sizeof laid_out.after,
                            nullptr};
  MemorySource source({data, size});
  return Read(source, {&PutRowInImage, nullptr}, in_place ? &target : nullptr);
}

void Require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

int memory_file = -1;
std::array<std::uint8_t, kFrameSize> first_frame;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetFailureStopHook(&ThrowStop);
  memory_file = memfd_create("picture", MFD_CLOEXEC);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemorySource memory({data, size});
  const Outcome outcome = Load(memory);
  if (outcome.result < 0) {
    Require(outcome.stop_code == kErrorShortRead, "the only stop from memory is error 100");
  } else {
    Require(outcome.result <= static_cast<int>(GifResult::NoImage) &&
                outcome.result != static_cast<int>(GifResult::OpenFailed),
            "a defined result");
    Require(!outcome.header_refused || outcome.result == static_cast<int>(GifResult::NotGif87),
            "a refused header gives result 1");
    Require(outcome.held <= std::min<std::size_t>(size, HeldSignature::kShownBytes),
            "a refused header holds at most the six bytes shown, and only bytes of the file");
  }
  Require(std::memcmp(FrameBytes(), expected_frame.data(), kFrameSize) == 0,
          "the frame holds what the rows put there");
  for (std::uint8_t level : outcome.palette) Require(level <= 63, "6-bit palette levels");

  std::memcpy(first_frame.data(), FrameBytes(), kFrameSize);
  Require(::ftruncate(memory_file, 0) == 0 &&
              ::pwrite(memory_file, data, size, 0) == static_cast<ssize_t>(size) &&
              ::lseek(memory_file, 0, SEEK_SET) == 0,
          "memory file written");
  FileSource file(memory_file, 1 + size % 7);
  Require(Load(file) == outcome, "the same outcome and palette through small reads");
  Require(std::memcmp(FrameBytes(), first_frame.data(), kFrameSize) == 0,
          "the same frame through small reads");

  if (outcome.width > 0) {
    const std::int32_t width = outcome.width;
    const std::int32_t rows = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        outcome.height, 1, static_cast<std::int64_t>(kMostImageBytes) / width));
    const Outcome handed_on =
        DecodeIntoImage(data, size, handed_on_image.data(), width, rows, false);
    Require(handed_on == outcome, "the same outcome into an image of the picture's width");
    Require(DecodeIntoImage(data, size, laid_out.image, width, rows, true) == outcome,
            "the same outcome decoded in place");
    Require(std::memcmp(laid_out.image, handed_on_image.data(),
                        static_cast<std::size_t>(width) * rows) == 0,
            "the image decoded in place holds what the rows handed on put there");
  }
  return 0;
}
