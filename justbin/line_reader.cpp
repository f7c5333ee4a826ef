#include "justbin/line_reader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "justbin/bytes16.h"

// Processors with AVX2 look for the ends and the spaces of lines 32 bytes at a time.
#if defined(__x86_64__) && defined(__SSE2__) && !defined(JUSTBIN_NO_WIDE_SCAN)
#define JUSTBIN_WIDE_SCAN 1
#include <immintrin.h>
#endif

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

struct ShortLine {
  const char* stop;    // the CR, LF or Ctrl-Z that ends the line, or the end of the bytes
  std::size_t length;  // trimmed
};

// One pass over a line of less than kLineBlocks blocks that finds its end, its trimmed length
// and its spaces for the record builder at once. Most blocks hold no byte at or below Ctrl-Z,
// so neither a line end nor a TAB, and are passed with one test. With kNearEnd the blocks may
// reach past `end`, into a margin, and the end stops the line; otherwise all kLineBlocks blocks
// lie before it. False when the line is longer, or when it runs to `end` and that is not its
// end (`end_stops` false): it is then read the plain way.
template <bool kNearEnd>
bool ScanShortLine(const char* at, const char* end, bool end_stops, LineBits& bits,
                   ShortLine& found) {
  const Bytes16 last_control = Splat16(kEndOfText);  // CR, LF and TAB lie below it too
  Bytes16 counted = Splat16(0);                      // in each lane, the spaces seen there
  Bytes16 marks = Splat16(0);
  bool tabs = false;
  for (std::size_t block = 0; block < kLineBlocks; ++block) {
    const char* const from = at + block * kBlock;
    const Bytes16 bytes = Load16(from);
    const Bytes16 spaces = Equal16(bytes, ' ');
    PutBlockBits(bits.spaces, block, ByteMask(spaces));
    unsigned past_end = 0;
    if constexpr (kNearEnd) {
      const std::ptrdiff_t left = end - from;
      if (left < static_cast<std::ptrdiff_t>(kBlock)) past_end = (0xFFFFu << left) & 0xFFFFu;
    }
    if ((ByteMask(Equal16(Min16(bytes, last_control), bytes)) | past_end) == 0) {
      counted = Subtract16(counted, spaces);
      marks = Or16(marks, Equal16(bytes, kNoJustifyMark));
      continue;
    }
    const unsigned stops = ByteMask(Or16(Or16(Equal16(bytes, '\r'), Equal16(bytes, '\n')),
                                         Equal16(bytes, kEndOfText))) |
                           past_end;
    const unsigned before = stops == 0 ? 16 : static_cast<unsigned>(std::countr_zero(stops));
    const Bytes16 keep = FirstBytes16(before);
    counted = Subtract16(counted, And16(spaces, keep));
    marks = Or16(marks, And16(Equal16(bytes, kNoJustifyMark), keep));
    tabs = tabs || (EqualMask16(bytes, '\t') & ((1u << before) - 1)) != 0;
    if (stops == 0) continue;

    const char* const stop = from + before;
    if (kNearEnd && stop == end && !end_stops) return false;
    const unsigned not_spaces = ~ByteMask(spaces) & ((1u << before) - 1);
    const std::size_t whole = static_cast<std::size_t>(stop - at);
    found.stop = stop;
    found.length =
        not_spaces != 0 ? block * kBlock + std::bit_width(not_spaces) : TrimmedLength(at, whole);
    bits.space_count = SumBytes16(counted) - (whole - found.length);
    bits.has_tab_or_mark = tabs || ByteMask(marks) != 0;
    return true;
  }
  return false;
}

#if JUSTBIN_WIDE_SCAN

constexpr std::size_t kWideBlock = 32;
static_assert(kReadableMargin >= kWideBlock);

#define JUSTBIN_AVX2 __attribute__((target("avx2,popcnt")))

JUSTBIN_AVX2 inline std::uint32_t EqualMask32(__m256i bytes, char c) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c))));
}

// ScanShortLine in blocks of 32 bytes. A block that holds a byte at or below Ctrl-Z, or a mark,
// is looked at closer; the others only give their spaces.
template <bool kNearEnd>
JUSTBIN_AVX2 bool ScanShortLineWide(const char* at, const char* end, bool end_stops, LineBits& bits,
                                    ShortLine& found) {
  const __m256i last_control = _mm256_set1_epi8(kEndOfText);
  const __m256i mark = _mm256_set1_epi8(kNoJustifyMark);
  std::size_t count = 0;
  bool others = false;  // a TAB or a mark
  for (std::size_t block = 0; block < kLineBitWords * 64 / kWideBlock; ++block) {
    const char* const from = at + block * kWideBlock;
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const std::uint32_t spaces = EqualMask32(bytes, ' ');
    std::memcpy(reinterpret_cast<char*>(bits.spaces) + block * sizeof spaces, &spaces,
                sizeof spaces);
    std::uint32_t past_end = 0;
    if constexpr (kNearEnd) {
      const std::ptrdiff_t left = end - from;
      if (left < static_cast<std::ptrdiff_t>(kWideBlock)) past_end = ~std::uint32_t{0} << left;
    }
    const __m256i special =
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(bytes, last_control), bytes),
                        _mm256_cmpeq_epi8(bytes, mark));
    if ((static_cast<std::uint32_t>(_mm256_movemask_epi8(special)) | past_end) == 0) {
      count += static_cast<std::size_t>(__builtin_popcount(spaces));
      continue;
    }
    const std::uint32_t stops = EqualMask32(bytes, '\r') | EqualMask32(bytes, '\n') |
                                EqualMask32(bytes, kEndOfText) | past_end;
    const std::uint32_t before = stops == 0 ? ~std::uint32_t{0} : (stops & -stops) - 1;
    count += static_cast<std::size_t>(__builtin_popcount(spaces & before));
    others =
        others || ((EqualMask32(bytes, '\t') | EqualMask32(bytes, kNoJustifyMark)) & before) != 0;
    if (stops == 0) continue;

    const char* const stop = from + std::countr_zero(stops);
    if (kNearEnd && stop == end && !end_stops) return false;
    const std::uint32_t not_spaces = ~spaces & before;
    const std::size_t whole = static_cast<std::size_t>(stop - at);
    found.stop = stop;
    found.length = not_spaces != 0 ? block * kWideBlock + std::bit_width(not_spaces)
                                   : TrimmedLength(at, whole);
    bits.space_count = count - (whole - found.length);
    bits.has_tab_or_mark = others;
    return true;
  }
  return false;
}

// Decided when the program starts; the processor's features are read first, since this may run
// before the constructor of the library that reads them.
bool HasWideScan() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}
const bool kWideScan = HasWideScan();

#endif

// ScanShortLine on the bytes from `at` to `end`, behind which a margin may be read or not.
bool ScanLine(const char* at, const char* end, bool margin, bool end_stops, LineBits& bits,
              ShortLine& found) {
  const bool far_from_end = end - at >= static_cast<std::ptrdiff_t>(kLineBlocks * kBlock);
  if (!far_from_end && !margin) return false;
#if JUSTBIN_WIDE_SCAN
  if (kWideScan) {
    return far_from_end ? ScanShortLineWide<false>(at, end, end_stops, bits, found)
                        : ScanShortLineWide<true>(at, end, end_stops, bits, found);
  }
#endif
  return far_from_end ? ScanShortLine<false>(at, end, end_stops, bits, found)
                      : ScanShortLine<true>(at, end, end_stops, bits, found);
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
  line.bits = nullptr;
  while (HasByte()) {
    const char* start = buffer_.get() + begin_;
    const char* limit = buffer_.get() + end_;
    ShortLine short_line;
    if (seen == 0 && ScanLine(start, limit, true, false, bits_, short_line)) {
      // The usual case: the whole line lies in the buffer and is handed out from there.
      line.text = std::string_view(start, short_line.length);
      line.length = short_line.length;
      line.margin = true;
      line.bits = &bits_;
      begin_ += static_cast<std::size_t>(short_line.stop - start);
      ConsumeLineEnd();
      return LineStatus::Line;
    }
    const char* stop = FindLineStop(start, limit);
    const std::size_t count = static_cast<std::size_t>(stop - start);

    if (seen == 0 && stop != limit) {
      // A long line that lies whole in the buffer is handed out from there too.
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
  ShortLine short_line;
  const char* stop;
  if (ScanLine(at_, end_, margin_, true, bits_, short_line)) {
    stop = short_line.stop;
    line.text = std::string_view(at_, short_line.length);
    line.length = short_line.length;
    line.margin = true;
    line.bits = &bits_;
  } else {
    stop = FindLineStop(at_, end_);
    NextLongLine(line, stop);
  }
  at_ = stop;
  if (at_ == end_ || *at_ == kEndOfText) return;
  // The text lies whole in memory: nothing follows a CR at its end.
  at_ = LineEnd().Pass(at_, end_);
}

void TextLines::NextLongLine(SourceLine& line, const char* stop) {
  const std::size_t length = TrimmedLength(at_, static_cast<std::size_t>(stop - at_));
  line.text = std::string_view(at_, std::min(length, kLineCapacity));
  line.length = length;
  line.margin =
      margin_ || end_ - (line.text.data() + line.text.size()) >= std::ptrdiff_t{kReadableMargin};
  line.bits = nullptr;
}

}  // namespace justbin
