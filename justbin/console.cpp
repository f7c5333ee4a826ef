/*
 * Text gathers in a 1024-byte buffer that HandOver empties to the descriptor, either when Add
 * finds it full or at Send. The first failure stays in result_, so later pieces are accepted but
 * dropped, and Send reports it.
 */
#include "justbin/console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "justbin/write_whole.h"

namespace justbin {

TextOut& TextOut::Add(std::string_view piece) {
  while (!piece.empty()) {
    // Tested before copying, so exactly 1024 bytes wait for Send, while 1500 go out as 1024 and
    // 476.
    if (used_ == sizeof bytes_) HandOver();
    const std::size_t part = std::min(piece.size(), sizeof bytes_ - used_);
    std::memcpy(bytes_ + used_, piece.data(), part);
    used_ += part;
    piece.remove_prefix(part);
  }
  return *this;
}

TextOut& TextOut::Add(std::uint64_t number) {
  // Twenty digits fit the largest 64-bit value, 18446744073709551615.
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  return Add(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

TextOut& TextOut::AddRightAligned(std::string_view piece, std::size_t field) {
  for (std::size_t column = piece.size(); column < field; ++column) Add(" ");
  return Add(piece);
}

ConsoleResult TextOut::Send() {
  HandOver();
  return result_;
}

// Once a part is lost or interrupted, the rest of the text is dropped.
void TextOut::HandOver() {
  if (result_ == ConsoleResult::Written && used_ > 0) {
    const WriteWholeResult wrote = WriteWhole(fd_, bytes_, used_, OnInterrupt::GiveUp);
    if (wrote.error == EINTR) {
      result_ = ConsoleResult::Interrupted;
    } else if (wrote.error != 0) {
      result_ = ConsoleResult::Lost;
      error_ = wrote.error;
    }
  }
  // Emptied even after a failure, or Add would loop forever copying nothing.
  used_ = 0;
}

ConsoleResult WriteToConsole(std::string_view text) {
  return TextOut(STDOUT_FILENO).Add(text).Send();
}

void WriteDiagnostic(std::string_view text) {
  TextOut(STDERR_FILENO).Add(text).Send();
}

}  // namespace justbin
