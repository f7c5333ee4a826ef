/*
 * Gathers small writes in one buffer and hands them to the descriptor in order through WriteWhole.
 * Write and Flush end in Stop when that fails; FlushQuietly drops the error, so the failure stop
 * can call it without starting another stop. Once a quiet output loses its reader, WriteAll
 * reports success and sends nothing.
 */
#include "maskgen/process/text_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "maskgen/process/write_whole.h"

namespace maskgen {
namespace {

// Never destroyed: its buffer goes with the process at exit, where freeing it first would
// hand the top of the heap back to the system in a call of its own.
union StandardOutputFile {
  constexpr StandardOutputFile() : file(STDOUT_FILENO) { file.EndQuietlyOnBrokenPipe(); }
  ~StandardOutputFile() {}

  TextFile file;
};

// Module state: the failure stop flushes standard output on every way out.
constinit StandardOutputFile standard_output;

}  // namespace

TextFile& StandardOutput() {
  return standard_output.file;
}

void ResetStandardOutput() {
  TextFile& out = StandardOutput();
  out.Discard();
  out.Attach(STDOUT_FILENO);
  out.EndQuietlyOnBrokenPipe();
}

TextFile::~TextFile() {
  if (owns_buffer_) delete[] buffer_;
}

void TextFile::TakeBuffer() {
  if (wanted_size_ > kSmallBufferSize) buffer_ = new (std::nothrow) char[wanted_size_];
  // False for the small buffer, and it stays false for a lent one, so the destructor frees only
  // what was allocated here.
  owns_buffer_ = buffer_ != nullptr;
  if (owns_buffer_) {
    size_ = wanted_size_;
  } else {
    buffer_ = small_buffer_;
    size_ = kSmallBufferSize;
  }
}

bool TextFile::WriteAll(const char* data, std::size_t size, WriteFailure& failure) {
  if (reader_gone_) return true;
  if (fd_ < 0) {
    failure = {kErrorNotOpen, 0};
    return false;
  }
  switch (WriteWhole(fd_, data, size)) {
    case WriteEnd::Whole:
      return true;
    case WriteEnd::StoredNothing:
      failure = {kErrorDiskFull, 0};
      return false;
    case WriteEnd::Failed:
      break;
  }
  // EPIPE arrives here as a plain error only because SIGPIPE is ignored.
  if (errno == EPIPE && ends_on_broken_pipe_) {
    reader_gone_ = true;
    return true;
  }
  failure = {ErrorCodeFromErrno(errno), errno};
  return false;
}

void TextFile::Stop(const WriteFailure& failure, CodeSite at) {
  failed_ = true;
  FailureStop(failure.code, at, failure.error_number);
}

void TextFile::Write(std::string_view bytes, CodeSite at) {
  if (reader_gone_) return;
  if (buffer_ == nullptr) TakeBuffer();
  // With 65536 bytes of buffer and 65000 used, 600 more do not fit in the 536 left, so the older
  // bytes go out first. A piece as large as the whole buffer then skips the copy.
  if (bytes.size() > size_ - used_) {
    Flush(at);
    if (bytes.size() >= size_) {
      WriteFailure failure;
      if (!WriteAll(bytes.data(), bytes.size(), failure)) Stop(failure, at);
      return;
    }
  }
  std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void TextFile::Flush(CodeSite at) {
  if (used_ == 0) return;
  WriteFailure failure;
  const std::size_t size = used_;
  // Emptied before the write: if it fails, the stop's own flush must not send these bytes again.
  used_ = 0;
  if (!WriteAll(buffer_, size, failure)) Stop(failure, at);
}

void TextFile::FlushQuietly() {
  WriteFailure ignored;
  const std::size_t size = used_;
  used_ = 0;
  if (size > 0) WriteAll(buffer_, size, ignored);
}

void TextFile::Discard() {
  used_ = 0;
  reader_gone_ = false;
  failed_ = false;
}

}  // namespace maskgen
