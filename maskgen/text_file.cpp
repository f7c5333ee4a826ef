#include "maskgen/text_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace maskgen {

TextFile::TextFile(int fd, std::size_t buffer_size)
    : fd_(fd), buffer_(new char[buffer_size]), size_(buffer_size) {}

bool TextFile::WriteAll(const char* data, std::size_t size, int& error_code) {
  if (fd_ < 0) {
    error_code = kErrorNotOpen;
    return false;
  }
  while (size > 0) {
    ssize_t stored = ::write(fd_, data, size);
    if (stored < 0) {
      if (errno == EINTR) continue;
      error_code = ErrorCodeFromErrno(errno);
      return false;
    }
    if (stored == 0) {
      error_code = kErrorDiskFull;
      return false;
    }
    // A partial write is continued; if the rest cannot be stored the next call says why.
    data += stored;
    size -= static_cast<std::size_t>(stored);
  }
  return true;
}

void TextFile::Write(std::string_view bytes, CodeSite at) {
  if (bytes.size() > size_ - used_) {
    Flush(at);
    if (bytes.size() >= size_) {
      int code = 0;
      if (!WriteAll(bytes.data(), bytes.size(), code)) FailureStop(code, at);
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void TextFile::Flush(CodeSite at) {
  if (used_ == 0) return;
  int code = 0;
  const std::size_t size = used_;
  used_ = 0;
  if (!WriteAll(buffer_.get(), size, code)) FailureStop(code, at);
}

void TextFile::FlushQuietly() {
  int ignored = 0;
  const std::size_t size = used_;
  used_ = 0;
  if (size > 0) WriteAll(buffer_.get(), size, ignored);
}

}  // namespace maskgen
