// Reading the source text line by line. A line ends at CR LF, at a CR alone or at an LF alone
// (so LF CR is two line ends; see line_end.h); a Ctrl-Z ends the text, and the end of the file ends
// the last line. Each line comes out with its trailing spaces trimmed and its length measured over
// the whole line, however long: only the first kLineCapacity bytes are kept, which is enough for
// any line that fits the largest width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "justbin/line_bits.h"
#include "justbin/line_end.h"
#include "justbin/memory_block.h"

namespace justbin {

inline constexpr std::size_t kLineCapacity = 255;
inline constexpr char kEndOfText = '\x1A';  // Ctrl-Z
inline constexpr std::size_t kSourceBufferSize = std::size_t{1} << 16;
// The bytes past a line's text that may be read, for the line reader's 32-byte loads and the
// record builder's 16-byte moves: the line reader keeps that much room behind its buffers.
inline constexpr std::size_t kReadableMargin = 32;

// The reads the source text comes through: plain reads into the caller's memory, with no
// buffer of their own (the line reader and the piece converter keep theirs). The source file
// in the program, memory in tests and in the fuzz target.
enum class ReadStatus { Data, End, Failed, EndingSignal };
struct ReadResult {
  ReadStatus status = ReadStatus::End;
  std::size_t count = 0;  // bytes delivered, for Data
  int error = 0;          // the system's error number, for Failed
};
class SourceInput {
 public:
  virtual ~SourceInput() = default;
  // Delivers 1 to `capacity` bytes, or reports the end, a failure or an ending signal.
  virtual ReadResult Read(char* into, std::size_t capacity) = 0;
};

struct SourceLine {
  std::string_view text;     // the trimmed line, cut to kLineCapacity bytes when longer
  std::uint64_t length = 0;  // the trimmed length of the whole line
  bool margin = false;       // kReadableMargin bytes past `text` may be read
  // The line's spaces, when they were found on the way to its end (lines of up to 255 bytes);
  // valid as long as `text`.
  const LineBits* bits = nullptr;
};

enum class LineStatus { Line, ReadFailed, EndingSignal };

class LineReader {
 public:
  // The buffer is taken here; without it (no memory) every read fails with ENOMEM.
  explicit LineReader(SourceInput& source, std::size_t buffer_size = kSourceBufferSize);
  bool has_memory() const { return buffer_ != nullptr; }

  // True when no character is left, when the next one is Ctrl-Z, and from a failed read or a
  // ending signal on (read_error() and ended_by_signal() tell those apart).
  bool SourceAtEnd();

  // Reads the next line; call it only when SourceAtEnd() is false. `line.text` stays valid
  // until the next call of either function. A line cut short by a failed read or by an ending
  // signal is not delivered.
  LineStatus ReadSourceLine(SourceLine& line);

  int read_error() const { return read_error_; }
  bool ended_by_signal() const { return state_ == State::EndingSignal; }

 private:
  enum class State { Open, Ended, Failed, EndingSignal };

  bool HasByte();
  bool Fill();
  void ConsumeLineEnd();

  SourceInput& source_;
  MemoryBlock buffer_;
  std::size_t buffer_size_;
  std::size_t begin_ = 0;  // first unread byte of buffer_
  std::size_t end_ = 0;    // one past the last byte read into buffer_
  State state_ = State::Open;
  int read_error_ = 0;
  bool text_ended_ = false;  // a Ctrl-Z was reached
  LineEnd line_end_;         // open when the last line ended with a CR at the buffer's end
  LineBits bits_;            // of the line handed out last
  // The start of a line that did not lie whole in buffer_.
  char held_[kLineCapacity + kReadableMargin] = {};
};

// The lines of a text that lies whole in memory, read as LineReader reads the same bytes: its
// end or a Ctrl-Z ends the text, and a line end at its very end has no empty line after it.
// The texts are those of the lines themselves, with no copy; `margin` tells that
// kReadableMargin bytes past the text may be read.
class TextLines {
 public:
  explicit TextLines(std::string_view text, bool margin = false)
      : at_(text.data()), end_(text.data() + text.size()), margin_(margin) {}

  // True when no line is left: at the end of the text, or when a Ctrl-Z is next.
  bool AtEnd() const { return at_ == end_ || *at_ == kEndOfText; }
  // True when a Ctrl-Z is next, which ends the text whatever follows.
  bool AtEndOfText() const { return at_ != end_ && *at_ == kEndOfText; }
  // The bytes not yet read.
  std::string_view rest() const { return {at_, static_cast<std::size_t>(end_ - at_)}; }

  // Reads the next line; call it only when AtEnd() is false.
  void Next(SourceLine& line);

 private:
  void NextLongLine(SourceLine& line, const char* stop);

  const char* at_;
  const char* end_;
  bool margin_;
  LineBits bits_;  // of the line handed out last
};

}  // namespace justbin
