/*
 * Lets a test compare how a call ended, whether it returned a result or came to a failure stop.
 * Install sets a hook that throws, and Run catches what it throws, so Run belongs between Install
 * and Uninstall. Recorded rows go into one list shared by the whole program, which both of these
 * empty.
 */
#include "picture_harness.h"

#include <algorithm>

namespace picture_harness {
namespace {

struct StopThrown {
  int code;
  maskgen::CodeSite site;
};

std::vector<Row> recorded;

void RecordRow(void*, const std::uint8_t* row, std::uint16_t y, std::uint16_t width,
               std::int32_t offset) {
  // The pixels are copied, so a recorded row stays as it was when the caller uses its buffer
  // again.
  recorded.push_back(Row{y, std::vector<std::uint8_t>(row, row + width), offset});
}

void ThrowStop(int code, maskgen::CodeSite site) {
  throw StopThrown{code, site};
}

}  // namespace

std::vector<Row>& RecordedRows() {
  return recorded;
}

maskgen::RowSink Recorder() {
  return {&RecordRow, nullptr};
}

void Install() {
  recorded.clear();
  maskgen::SetFailureStopHook(&ThrowStop);
}

void Uninstall() {
  recorded.clear();
  maskgen::SetFailureStopHook(nullptr);
}

// Results count only when both calls returned. For stops the codes must agree, but the sites are
// compared only if both are known: a site of 0, 0 matches any other.
bool Outcome::operator==(const Outcome& other) const {
  if (stopped != other.stopped) return false;
  if (!stopped) return result == other.result;
  constexpr maskgen::CodeSite kNoSite{0, 0};
  const bool both_sites = site != kNoSite && other.site != kNoSite;
  return stop_code == other.stop_code && (!both_sites || site == other.site);
}

void PrintTo(const Outcome& outcome, std::ostream* os) {
  if (!outcome.stopped) {
    maskgen::PrintTo(outcome.result, os);
    return;
  }
  *os << "failure stop " << outcome.stop_code << " at ";
  maskgen::PrintTo(outcome.site, os);
}

// With 10 bytes and chunks of 4 it gives 4, 4 and 2, then an empty chunk carrying the error value
// on each further call.
maskgen::ByteSource::Chunk ChunkedSource::NextChunk() {
  if (delivered_ == bytes_.size()) return Chunk{nullptr, 0, error_at_end_};
  const std::size_t n = std::min(chunk_size_, bytes_.size() - delivered_);
  const Chunk chunk{bytes_.data() + delivered_, n, 0};
  delivered_ += n;
  return chunk;
}

Outcome Run(const std::function<maskgen::GifResult()>& call) {
  try {
    return Outcome::Returned(call());
  } catch (const StopThrown& stop) {
    Outcome outcome = Outcome::Stopped(stop.code);
    outcome.site = stop.site;
    return outcome;
  }
}

}  // namespace picture_harness
