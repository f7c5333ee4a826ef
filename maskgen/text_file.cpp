/*
 * Gathers small writes in a buffer taken at the first Write and hands them on when the next piece
 * does not fit. Write and Flush turn an error into a stop, while FlushQuietly drops it. Once a
 * broken pipe is accepted as the reader having left, output counts as written without being sent,
 * until Discard clears that state.
 */
#include "maskgen/text_file.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "maskgen/write_whole.h"

namespace maskgen {

TextFile::~TextFile() {
  if (owns_buffer_) delete[] buffer_;
}

void TextFile::TakeBuffer() {
  // A small wanted size or a failed allocation leaves the pointer null, which selects
  // small_buffer_, and that must not be deleted.
  if (wanted_size_ > kSmallBufferSize) buffer_ = new (std::nothrow) char[wanted_size_];
  owns_buffer_ = buffer_ != nullptr;
  if (owns_buffer_) {
    size_ = wanted_size_;
  } else {
    buffer_ = small_buffer_;
    size_ = kSmallBufferSize;
  }
}

bool TextFile::WriteAll(const char* data, std::size_t size, int& error_code) {
  if (reader_gone_) return true;
  if (fd_ < 0) {
    error_code = kErrorNotOpen;
    return false;
  }
  switch (WriteWhole(fd_, data, size)) {
    case WriteEnd::Whole:
      return true;
    case WriteEnd::StoredNothing:
      error_code = kErrorDiskFull;
      return false;
    case WriteEnd::Failed:
      break;
  }
  if (errno == EPIPE && ends_on_broken_pipe_) {
    reader_gone_ = true;
    return true;
  }
  error_code = ErrorCodeFromErrno(errno);
  return false;
}

void TextFile::Stop(int code, CodeSite at) {
  failed_ = true;
  FailureStop(code, at);
}

void TextFile::Write(std::string_view bytes, CodeSite at) {
  if (reader_gone_) return;
  if (buffer_ == nullptr) TakeBuffer();
  // Comparing with the free space avoids a sum that could overflow. With size 10 and 7 used, 4
  // bytes force a flush and are then buffered, while 10 or more go straight out.
  if (bytes.size() > size_ - used_) {
    Flush(at);
    if (bytes.size() >= size_) {
      int code = 0;
      if (!WriteAll(bytes.data(), bytes.size(), code)) Stop(code, at);
      return;
    }
  }
  std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void TextFile::Flush(CodeSite at) {
  if (used_ == 0) return;
  int code = 0;
  const std::size_t size = used_;
  // Emptied before the write, so a flush made during the stop cannot send the same bytes twice.
  used_ = 0;
  if (!WriteAll(buffer_, size, code)) Stop(code, at);
}

void TextFile::FlushQuietly() {
  int ignored = 0;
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
