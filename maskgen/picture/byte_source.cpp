/*
 * Hands out bytes through a window between two pointers, and asks the derived source for another
 * chunk only when that window is empty. Reading, skipping and the end test all go through the same
 * refill step, which remembers the end once met, so later calls find the same end or error. The
 * memory source gives its whole span as one chunk, while the file source reads into a buffer that
 * it reuses for each chunk and may replace between two requests.
 */
#include "maskgen/picture/byte_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace maskgen {

bool ByteSource::Refill() {
  while (next_ == end_) {
    if (ended_) return false;
    const Chunk chunk = NextChunk();
    if (chunk.size == 0) {
      ended_ = true;
      end_error_ = chunk.error;
      return false;
    }
    next_ = chunk.data;
    end_ = chunk.data + chunk.size;
  }
  return true;
}

void ByteSource::StopAtEnd(CodeSite at) const {
  if (end_error_ != 0) FailureStopOnError(end_error_, at);
  FailureStop(kErrorShortRead, at);
}

std::uint8_t ByteSource::ReadByteSlow(CodeSite at) {
  if (!Refill()) StopAtEnd(at);
  return *next_++;
}

std::size_t ByteSource::ReadCounted(std::uint8_t* destination, std::size_t count, CodeSite at) {
  std::size_t done = 0;
  while (done < count) {
    if (!Refill()) {
      // Fewer bytes than asked is a count the caller looks at; a failed read is not.
      if (end_error_ != 0) StopAtEnd(at);
      break;
    }
    // Each pass takes what the window holds: 13 bytes wanted with 5 buffered copies 5, refills,
    // then copies up to 8 more.
    const std::size_t n = std::min<std::size_t>(count - done, end_ - next_);
    std::memcpy(destination + done, next_, n);
    next_ += n;
    done += n;
  }
  return done;
}

void ByteSource::Skip(std::size_t count, CodeSite at) {
  while (count > 0) {
    if (!Refill()) StopAtEnd(at);
    const std::size_t n = std::min<std::size_t>(count, end_ - next_);
    next_ += n;
    count -= n;
  }
}

// May fetch a chunk to find out, but takes no byte from it.
bool ByteSource::AtEnd() {
  return !Refill() && end_error_ == 0;
}

ByteSource::Chunk MemorySource::NextChunk() {
  if (delivered_ || bytes_.empty()) return Chunk{nullptr, 0, error_at_end_};
  delivered_ = true;
  return Chunk{bytes_.data(), bytes_.size(), 0};
}

FileSource::FileSource(int fd, std::size_t buffer_size) : fd_(fd), wanted_size_(buffer_size) {
  if (buffer_size > kFirstBufferSize) {
    until_grown_ = kGrowAfter;
    buffer_size = kFirstBufferSize;
  }
  if (buffer_size > sizeof built_in_) {
    TakeBuffer(buffer_size);
  } else {
    // At least 1, because a read of zero bytes returns 0 and would pass for the end of the file.
    buffer_size_ = std::max<std::size_t>(buffer_size, 1);
  }
}

namespace {

// Module state, so that reading a picture asks for no memory: held by one file source at a
// time; its pages become resident as reads fill them.
alignas(64) std::uint8_t static_buffer[FileSource::kDefaultBufferSize];
bool static_buffer_held = false;

}  // namespace

FileSource::~FileSource() {
  if (holds_static_) static_buffer_held = false;
}

void FileSource::TakeBuffer(std::size_t size) {
  // A source already holding the static buffer grows within it: from 16384 to 65536 bytes only the
  // size changes.
  if (size <= sizeof static_buffer && (holds_static_ || !static_buffer_held)) {
    static_buffer_held = holds_static_ = true;
    allocated_.reset();
    buffer_ = static_buffer;
    buffer_size_ = size;
    return;
  }
  std::unique_ptr<std::uint8_t[]> taken(new (std::nothrow) std::uint8_t[size]);
  if (taken == nullptr) return;
  // Given up only after the allocation succeeded, so a failure leaves the old buffer in use.
  if (holds_static_) static_buffer_held = holds_static_ = false;
  allocated_ = std::move(taken);
  buffer_ = allocated_.get();
  buffer_size_ = size;
}

ByteSource::Chunk FileSource::NextChunk() {
  // Every byte of the chunk before is taken by now, so the buffer may change.
  if (grow_) {
    grow_ = false;
    TakeBuffer(wanted_size_);
  }
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_, buffer_size_);
    if (got > 0) {
      const auto size = static_cast<std::size_t>(got);
      if (until_grown_ != 0) {
        // The minimum keeps the unsigned count from wrapping: with 100 left and 16384 read, it
        // drops to 0.
        until_grown_ -= std::min(until_grown_, size);
        grow_ = until_grown_ == 0;
      }
      return Chunk{buffer_, size, 0};
    }
    if (got == 0) return Chunk{nullptr, 0, 0};
    if (errno != EINTR) return Chunk{nullptr, 0, errno};
  }
}

}  // namespace maskgen
