#include "justbin/line_reader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "justbin/bytes16.h"

namespace justbin {
namespace {

const char* FindLineStop(const char* at, const char* end) {
  for (; end - at >= static_cast<std::ptrdiff_t>(kBlock); at += kBlock) {
    const Bytes16 block = Load16(at);
    const unsigned found =
        EqualMask16(block, '\r') | EqualMask16(block, '\n') | EqualMask16(block, kEndOfText);
    if (found != 0) return at + std::countr_zero(found);
  }
  while (at != end) {
    const char c = *at;
    // All three stops lie below 1Bh, so most bytes are passed with one comparison.
    if (static_cast<unsigned char>(c) <= 0x1A && (c == '\r' || c == '\n' || c == kEndOfText)) {
      break;
    }
    ++at;
  }
  return at;
}

std::size_t TrimmedLength(const char* text, std::size_t length) {
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

}  // namespace

LineReader::LineReader(SourceInput& source, std::size_t buffer_size)
    : source_(source),
      buffer_(TakeBlock(std::max<std::size_t>(buffer_size, 1) + kReadableMargin)),
      buffer_size_(std::max<std::size_t>(buffer_size, 1)) {}

bool LineReader::Fill() {
  begin_ = end_ = 0;
  if (state_ != State::Open) return false;
  const ReadResult got = buffer_ != nullptr ? source_.Read(buffer_.get(), buffer_size_)
                                            : ReadResult{ReadStatus::Failed, 0, ENOMEM};
  switch (got.status) {
    case ReadStatus::Data:
      end_ = std::min(got.count, buffer_size_);
      return end_ > 0;
    case ReadStatus::End:
      state_ = State::Ended;
      break;
    case ReadStatus::Failed:
      state_ = State::Failed;
      read_error_ = got.error;
      break;
    case ReadStatus::EndingSignal:
      state_ = State::EndingSignal;
      break;
  }
  return false;
}

bool LineReader::HasByte() {
  while (true) {
    if (begin_ == end_ && !Fill()) return false;
    if (!line_end_.open()) return true;
    begin_ += line_end_.Close(buffer_[begin_]);
  }
}

bool LineReader::SourceAtEnd() {
  if (text_ended_ || !HasByte()) return true;
  if (buffer_[begin_] == kEndOfText) text_ended_ = true;
  return text_ended_;
}

// begin_ is at the byte that stopped the line. A CR at the very end of the buffer leaves the
// question of a following LF to the next read, so a terminal's input is never waited for.
void LineReader::ConsumeLineEnd() {
  const char stop = buffer_[begin_];
  if (stop == kEndOfText) {
    text_ended_ = true;
    return;
  }
  const char* const buffer = buffer_.get();
  begin_ = static_cast<std::size_t>(line_end_.Pass(buffer + begin_, buffer + end_) - buffer);
}

LineStatus LineReader::ReadSourceLine(SourceLine& line) {
  std::size_t held = 0;       // bytes kept in held_
  std::uint64_t seen = 0;     // bytes of the line so far
  std::uint64_t trimmed = 0;  // the line's length up to its last non-space so far
  while (HasByte()) {
    const char* start = buffer_.get() + begin_;
    const char* limit = buffer_.get() + end_;
    const char* stop = FindLineStop(start, limit);
    const std::size_t count = static_cast<std::size_t>(stop - start);

    if (seen == 0 && stop != limit) {
      // The usual case: the whole line lies in the buffer and is handed out from there.
      const std::size_t length = TrimmedLength(start, count);
      line.text = std::string_view(start, std::min(length, kLineCapacity));
      line.length = length;
      line.margin = true;
      begin_ += count;
      ConsumeLineEnd();
      return LineStatus::Line;
    }

    const std::size_t kept = std::min(count, kLineCapacity - held);
    std::memcpy(held_ + held, start, kept);
    held += kept;
    const std::size_t part = TrimmedLength(start, count);
    if (part > 0) trimmed = seen + part;
    seen += count;
    begin_ += count;
    if (stop != limit) {
      ConsumeLineEnd();
      break;
    }
  }
  if (state_ == State::Failed) return LineStatus::ReadFailed;
  if (state_ == State::EndingSignal) return LineStatus::EndingSignal;
  line.text = std::string_view(
      held_, static_cast<std::size_t>(std::min<std::uint64_t>(trimmed, kLineCapacity)));
  line.length = trimmed;
  line.margin = true;
  return LineStatus::Line;
}

void TextLines::Next(SourceLine& line) {
  const char* stop = FindLineStop(at_, end_);
  const std::size_t length = TrimmedLength(at_, static_cast<std::size_t>(stop - at_));
  line.text = std::string_view(at_, std::min(length, kLineCapacity));
  line.length = length;
  line.margin =
      margin_ || end_ - (line.text.data() + line.text.size()) >= std::ptrdiff_t{kReadableMargin};
  at_ = stop;
  if (at_ == end_ || *at_ == kEndOfText) return;
  // The text lies whole in memory: nothing follows a CR at its end.
  at_ = LineEnd().Pass(at_, end_);
}

}  // namespace justbin
