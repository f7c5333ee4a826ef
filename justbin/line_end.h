// The end of a line: CR LF, a CR alone or an LF alone (so LF CR is two line ends). Text that
// comes in parts (the reads of a buffer, the pieces of the threaded converter) may part a CR
// from its LF: a CR that is the last byte at hand leaves the end open, and an LF that starts
// the next bytes then belongs to it. The line reader, the lines of a text in memory and the
// reading of pieces all end their lines here.
#pragma once

#include <cstddef>

namespace justbin {

inline constexpr bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

class LineEnd {
 public:
  // Passes the line end at `stop`, a CR or an LF before `end`, and returns the byte after it.
  // A CR at end - 1 leaves the end open.
  const char* Pass(const char* stop, const char* end) {
    if (*stop++ != '\r') return stop;
    if (stop == end) {
      open_ = true;
    } else if (*stop == '\n') {
      ++stop;
    }
    return stop;
  }

  // How many bytes at the start of the next bytes still belong to the line end before them:
  // 1 when the end is open and `first` is its LF, else 0. The end is closed from then on.
  std::size_t Close(char first) {
    const bool lf = open_ && first == '\n';
    open_ = false;
    return lf ? 1 : 0;
  }

  // True when the last line end passed was a CR at the end of its bytes, not yet closed.
  bool open() const { return open_; }

 private:
  bool open_ = false;
};

}  // namespace justbin
