// The source text on disk (or a pipe, or a terminal): opening it, and reading it in large
// blocks for the line reader. Every wait for input ends when a stop signal arrives.
#pragma once

#include "justbin/line_reader.h"

namespace justbin {

struct Opening {
  int fd = -1;
  int error = 0;  // the system's error number when fd is -1
};

// Opens the source read-only. A directory is refused as if it could not be opened. A stop
// signal during a blocked open (a pipe with no writer yet) gives fd -1 and EINTR.
Opening OpenSource(const char* name);

class SourceFile final : public ByteSource {
 public:
  explicit SourceFile(int fd) : fd_(fd) {}
  ReadResult Read(char* into, std::size_t capacity) override;

 private:
  int fd_;
};

}  // namespace justbin
