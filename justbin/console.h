// Writing to the console (standard output) and to standard error. No memory is taken: texts
// are put together in a fixed buffer on the stack. A console that cannot take text is no
// reason to stop converting: the writer of a text decides whether its loss is reported (only
// the echo's is, once the records are stored); a text that an ending signal interrupts is
// given up, so a console nobody reads never holds up the end of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace justbin {

enum class ConsoleResult : std::uint8_t { Written, Lost, Interrupted };

// A text put together from pieces and handed to a descriptor when it is sent, and before that
// whenever the buffer is full. A text that fits the buffer goes out in one write, so an echo
// line reaches a pipe whole or not at all.
class TextOut {
 public:
  explicit TextOut(int fd) : fd_(fd) {}
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  TextOut& Add(std::string_view piece);
  TextOut& Add(std::uint64_t number);
  // `piece` with spaces in front up to `field` characters; a longer piece is added whole.
  TextOut& AddRightAligned(std::string_view piece, std::size_t field);
  ConsoleResult Send();
  // The system's reason for a Lost text, 0 otherwise.
  int error() const { return error_; }

 private:
  void HandOver();

  int fd_;
  ConsoleResult result_ = ConsoleResult::Written;
  int error_ = 0;
  std::size_t used_ = 0;
  char bytes_[1024];
};

ConsoleResult WriteToConsole(std::string_view text);
void WriteDiagnostic(std::string_view text);

}  // namespace justbin
