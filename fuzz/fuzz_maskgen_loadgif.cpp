// Feeds arbitrary bytes to the picture loader as the picture's file. On every input: the
// result is one of the defined codes, or the failure stop was reached with error 100 (the
// data ended where no count is taken); the frame holds exactly what the rows handed on put
// there and nothing was written beside it; and reading the same bytes from a file in small
// requests comes to the same outcome, frame and palette.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "maskgen/picture/byte_source.h"
#include "maskgen/picture/gif_reader.h"
#include "maskgen/process/failure_stop.h"
#include "maskgen/screen/frame.h"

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

void CheckedRowOutput(const std::uint8_t* row, std::uint16_t y, std::uint16_t width,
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
  bool operator==(const Outcome&) const = default;
};

Outcome Load(ByteSource& source) {
  ResetPictureLoader();
  RowOutput = &CheckedRowOutput;
  SetGraphicsMode(true);
  expected_frame.fill(0);
  try {
    const GifReading reading = ReadGifStream(source, 0);
    return Outcome{static_cast<int>(reading.result), 0, reading.header_refused, reading.held.count};
  } catch (const StopReached& stop) {
    return Outcome{-1, stop.code};
  }
}

void Require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

int memory_file = -1;
std::array<std::uint8_t, kFrameSize> first_frame;
Palette first_palette;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetFailureStopHook(&ThrowStop);
  InitScreen();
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
  const std::uint8_t* screen_palette = PaletteBytes();
  for (int i = 0; i < kPaletteBytes; ++i) Require(screen_palette[i] == 0, "palette untouched");
  for (std::uint8_t level : GifPalette) Require(level <= 63, "6-bit palette levels");

  std::memcpy(first_frame.data(), FrameBytes(), kFrameSize);
  first_palette = GifPalette;
  Require(::ftruncate(memory_file, 0) == 0 &&
              ::pwrite(memory_file, data, size, 0) == static_cast<ssize_t>(size) &&
              ::lseek(memory_file, 0, SEEK_SET) == 0,
          "memory file written");
  FileSource file(memory_file, 1 + size % 7);
  Require(Load(file) == outcome, "the same outcome through small reads");
  Require(std::memcmp(FrameBytes(), first_frame.data(), kFrameSize) == 0,
          "the same frame through small reads");
  Require(GifPalette == first_palette, "the same palette through small reads");
  return 0;
}
