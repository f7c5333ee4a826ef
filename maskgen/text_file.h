// A buffered text output on a file descriptor whose every failure ends the program through
// the failure stop. Standard output and the mask file are both written through it.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "maskgen/failure_stop.h"

namespace maskgen {

class TextFile {
 public:
  explicit TextFile(int fd = -1, std::size_t buffer_size = 1 << 16);

  void Attach(int fd) { fd_ = fd; }
  int fd() const { return fd_; }

  // Appends bytes; hands a full buffer to the system. A failure stops the program at `at`.
  void Write(std::string_view bytes, CodeSite at);
  // Where `bytes` more can be put straight into the buffer with no hand-over, or nullptr when
  // fewer are free; Commit then takes what was put there, up to `end`, as written.
  char* Room(std::size_t bytes) { return size_ - used_ >= bytes ? buffer_.get() + used_ : nullptr; }
  void Commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }
  // Hands everything buffered to the system.
  void Flush(CodeSite at);
  // For the failure stop itself: hands over what it can and ignores every error.
  void FlushQuietly();
  // Forgets what is buffered (text for a file the stop abandons).
  void Discard() { used_ = 0; }

 private:
  bool WriteAll(const char* data, std::size_t size, int& error_code);

  int fd_;
  // Left unset: only the bytes written are touched, so a short text costs no more memory
  // than its own size.
  std::unique_ptr<char[]> buffer_;
  std::size_t size_;
  std::size_t used_ = 0;
};

}  // namespace maskgen
