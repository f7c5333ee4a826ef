// The picture's bytes, read strictly from front to back through a read-ahead buffer of any
// size. Whatever the buffer size, every outcome is that of plain front-to-back reads: the end
// of the data, or a read error, met while reading ahead counts only when a reader actually
// needs the bytes behind it. The buffered part is shared; where the bytes come from (a file,
// memory, a test's script) is one small virtual call per chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "maskgen/process/failure_stop.h"

namespace maskgen {

class ByteSource {
 public:
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  virtual ~ByteSource() = default;

  // One byte the reader takes without counting: the end of the data stops the program with
  // error 100, a read error with its own code, both at `at`.
  std::uint8_t ReadByte(CodeSite at) {
    if (next_ != end_) return *next_++;
    return ReadByteSlow(at);
  }
  // Up to `count` bytes; fewer only when the data ends. A read error stops the program.
  std::size_t ReadCounted(std::uint8_t* destination, std::size_t count, CodeSite at);
  // Reads and drops `count` bytes; the end of the data before them stops with error 100.
  void Skip(std::size_t count, CodeSite at);
  // True when no byte is left. A pending read error does not count as the end: the next read
  // reports it.
  bool AtEnd();

 protected:
  // The next bytes of the data. An empty chunk says the data ends there: with error 0 at its
  // natural end, otherwise with that system error number. The bytes stay valid until the
  // next call. After an empty chunk, NextChunk is not called again.
  struct Chunk {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    int error = 0;
  };
  virtual Chunk NextChunk() = 0;

 private:
  // Makes buffered bytes available; false when the data ends or failed at this point.
  bool Refill();
  [[noreturn]] void StopAtEnd(CodeSite at) const;
  std::uint8_t ReadByteSlow(CodeSite at);

  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  bool ended_ = false;
  int end_error_ = 0;  // the system error met where the data ended, or 0
};

// A byte sequence in memory that ends where the span ends, or, for tests, fails there with
// `error_at_end` (a system error number).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes, int error_at_end = 0)
      : bytes_(bytes), error_at_end_(error_at_end) {}

 protected:
  Chunk NextChunk() override;

 private:
  std::span<const std::uint8_t> bytes_;
  int error_at_end_;
  bool delivered_ = false;
};

// An open file descriptor (not owned), read in requests of up to `buffer_size` bytes. A
// larger size than kFirstBufferSize is had only once the file shows itself large: the first
// kGrowAfter bytes come in requests of kFirstBufferSize, so that a picture of up to a megabyte
// makes a quarter of the buffer's pages resident, and a larger file then reads in the full
// requests. When the memory for a buffer cannot be had, the one before it serves, the first of
// all a small built-in one.
class FileSource final : public ByteSource {
 public:
  static constexpr std::size_t kDefaultBufferSize = 1 << 16;
  static constexpr std::size_t kFirstBufferSize = 1 << 14;
  static constexpr std::size_t kGrowAfter = 1 << 20;
  explicit FileSource(int fd, std::size_t buffer_size = kDefaultBufferSize);
  ~FileSource() override;

 protected:
  Chunk NextChunk() override;

 private:
  // Takes a buffer of `size` bytes in place of the one in use, or keeps that one when the
  // memory cannot be had.
  void TakeBuffer(std::size_t size);

  int fd_;
  // A buffer of up to kDefaultBufferSize bytes is a static one while no other source holds it,
  // so that a run's reading asks nothing of the heap; any other comes from the heap.
  bool holds_static_ = false;
  std::unique_ptr<std::uint8_t[]> allocated_;
  std::uint8_t built_in_[512] = {};
  std::uint8_t* buffer_ = built_in_;
  std::size_t buffer_size_ = sizeof built_in_;
  std::size_t wanted_size_;      // the size the buffer grows to
  std::size_t until_grown_ = 0;  // bytes still to read at the first size, 0 once past them
  bool grow_ = false;            // the next request is the first at the full size
};

}  // namespace maskgen
