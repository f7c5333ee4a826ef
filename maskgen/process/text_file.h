// A buffered text output on a file descriptor whose every failure ends the program through
// the failure stop. Standard output and the mask file are both written through it.
#pragma once

#include <cstddef>
#include <string_view>

#include "maskgen/process/failure_stop.h"

namespace maskgen {

class TextFile {
 public:
  // Takes no memory: the buffer is asked for at the first write, and when it cannot be had a
  // small one inside the object serves, so an output never fails for want of memory.
  constexpr explicit TextFile(int fd = -1, std::size_t buffer_size = 1 << 16)
      : fd_(fd), wanted_size_(buffer_size) {}
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  void Attach(int fd) { fd_ = fd; }
  int fd() const { return fd_; }

  // A reader that goes away (EPIPE) ends this output, not the program: from then on every
  // write is dropped. For standard output, whose reader may be a pager the user quits.
  constexpr void EndQuietlyOnBrokenPipe() { ends_on_broken_pipe_ = true; }
  // True once the reader went away.
  bool ReaderGone() const { return reader_gone_; }
  // True once a write failed in a way that stopped the program.
  bool Failed() const { return failed_; }

  // Appends bytes; hands a full buffer to the system. A failure stops the program at `at`.
  void Write(std::string_view bytes, CodeSite at);
  // Where `bytes` more can be put straight into the buffer with no hand-over, or nullptr when
  // fewer are free; Commit then takes what was put there, up to `end`, as written.
  char* Room(std::size_t bytes) {
    if (buffer_ == nullptr) TakeBuffer();
    return size_ - used_ >= bytes ? buffer_ + used_ : nullptr;
  }
  void Commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_); }
  // Memory of the caller's that already lies resident serves as the buffer, when no buffer is
  // taken yet and it holds the size asked for: the same size, so the bytes are handed over at
  // the same points. The caller takes it back with EndLoan once everything is handed over.
  void Lend(char* bytes, std::size_t size) {
    if (buffer_ != nullptr || size < wanted_size_) return;
    buffer_ = bytes;
    size_ = wanted_size_;
    lent_ = true;
  }
  // With nothing left in a lent buffer, the next write takes a buffer of its own again.
  void EndLoan() {
    if (!lent_ || used_ != 0) return;
    buffer_ = nullptr;
    size_ = 0;
    lent_ = false;
  }
  // Hands everything buffered to the system.
  void Flush(CodeSite at);
  // For the failure stop itself: hands over what it can and ignores every error.
  void FlushQuietly();
  // Forgets what is buffered (text for a file the stop abandons), and that the reader went
  // away or a write failed.
  void Discard();

 private:
  static constexpr std::size_t kSmallBufferSize = 256;

  // The stop's error code, and the system's error number behind it (0: none).
  struct WriteFailure {
    int code = 0;
    int error_number = 0;
  };

  void TakeBuffer();
  bool WriteAll(const char* data, std::size_t size, WriteFailure& failure);
  [[noreturn]] void Stop(const WriteFailure& failure, CodeSite at);

  int fd_;
  std::size_t wanted_size_;
  // Left unset: only the bytes written are touched, so a short text costs no more memory
  // than its own size.
  char* buffer_ = nullptr;
  bool owns_buffer_ = false;
  bool lent_ = false;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
  bool ends_on_broken_pipe_ = false;
  bool reader_gone_ = false;
  bool failed_ = false;
  char small_buffer_[kSmallBufferSize] = {};
};

// Standard output, built at compile time so that it needs no memory before main. A listing
// reader that goes away (a pager quit, `| head`) ends the listing, not the run.
TextFile& StandardOutput();
// Standard output back to the state at program start, for tests.
void ResetStandardOutput();

}  // namespace maskgen
