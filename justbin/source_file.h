// The source text on disk (or a pipe, or a terminal): opening it, and reading it in large
// blocks for the line reader. Every wait for input ends when an ending signal arrives.
#pragma once

#include <string_view>

#include "justbin/line_reader.h"

namespace justbin {

struct Opening {
  int fd = -1;
  int error = 0;              // the system's error number when fd is -1
  bool regular_file = false;  // not a pipe, a terminal or a device: no read of it waits for input
};

// Opens the source read-only. A directory is refused as if it could not be opened. An ending
// signal during a blocked open (a pipe with no writer yet) gives fd -1 and EINTR.
Opening OpenSource(const char* name);

class SourceFile final : public SourceInput {
 public:
  explicit SourceFile(int fd) : fd_(fd) {}
  ReadResult Read(char* into, std::size_t capacity) override;

  // Bytes read from the file ahead of need: the next reads hand them out again before any more
  // of the file is read. They must stay valid until then.
  void GiveBack(std::string_view bytes) { given_back_ = bytes; }

 private:
  int fd_;
  std::string_view given_back_;
};

}  // namespace justbin
