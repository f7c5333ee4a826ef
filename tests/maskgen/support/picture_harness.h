// Runs the picture loader inside a test: rows handed on are recorded, and the failure stop
// is turned into an outcome the test can compare, so a test keeps control where the program
// would end.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

#include "maskgen/picture/byte_source.h"
#include "maskgen/picture/gif_types.h"
#include "maskgen/process/failure_stop.h"

namespace picture_harness {

struct Row {
  std::uint16_t y;
  std::vector<std::uint8_t> pixels;
  std::int32_t offset;
  bool operator==(const Row&) const = default;
};

// Rows handed to Recorder() since the last Install or Clear.
std::vector<Row>& RecordedRows();
// Where the loader's rows go to be recorded.
maskgen::RowSink Recorder();
// Clears the recorded rows and binds the failure stop to the outcome catcher.
void Install();
void Uninstall();

// What a call of the loader came to: a result, or the failure stop with a code and site.
struct Outcome {
  bool stopped = false;
  maskgen::GifResult result = maskgen::GifResult::Decoded;
  int stop_code = 0;
  maskgen::CodeSite site{0, 0};

  static Outcome Returned(maskgen::GifResult r) { return Outcome{false, r, 0, {0, 0}}; }
  static Outcome Stopped(int code) { return Outcome{true, maskgen::GifResult::Decoded, code, {}}; }
  // Sites are compared only when both sides name one.
  bool operator==(const Outcome& other) const;
};
void PrintTo(const Outcome& outcome, std::ostream* os);

// Bytes handed over in chunks of a fixed size, as a file read in small requests would give
// them; where they end, the data ends, or fails with `error_at_end` (a system error number).
class ChunkedSource final : public maskgen::ByteSource {
 public:
  ChunkedSource(std::vector<std::uint8_t> bytes, std::size_t chunk_size, int error_at_end = 0)
      : bytes_(std::move(bytes)), chunk_size_(chunk_size), error_at_end_(error_at_end) {}

 protected:
  Chunk NextChunk() override;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t chunk_size_;
  int error_at_end_;
  std::size_t delivered_ = 0;
};

// Runs `call` with the stop caught (Install must be in force).
Outcome Run(const std::function<maskgen::GifResult()>& call);

}  // namespace picture_harness
