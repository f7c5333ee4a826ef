// The fast way of a line through the line reader and the record builder: the spaces found on
// the way to the line's end, and the record built from them straight into a room whose margins
// hold junk, against the plain model in reference_justbin.h. The lines are random and of every
// length around the 256 bytes that the fast way takes at most, with every kind of line end,
// TABs, marks, zero bytes, bytes above 7Fh and runs of spaces, and the text's end falls at every
// place of a block. This file is also built with the 32-byte scan switched off and with the
// plain bodies of justbin/bytes16.h, so that each way of finding the spaces is checked here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "justbin/justify.h"
#include "justbin/line_reader.h"
#include "tests/justbin/reference_justbin.h"

namespace {

constexpr char kJunk = '\x5A';  // fills every margin: a stray read or write of it shows

// A random text of `lines` lines. Most bytes are letters and spaces; the others are those the
// reader and the builder look at.
std::string RandomText(std::mt19937& dice, int lines) {
  static const char kRare[] = {'\t', '\xFD', '\0', '\x01', '\x19', '\x1B', '\xFE', '\xFF', '\x82'};
  static const char* const kEnds[] = {"\r\n", "\r", "\n", "\n\r", "\r\n\r\n"};
  std::string text;
  for (int i = 0; i < lines; ++i) {
    const std::size_t length = dice() % 4 == 0 ? 230 + dice() % 50 : dice() % 120;
    const bool rare = dice() % 3 == 0;
    for (std::size_t j = 0; j < length; ++j) {
      const unsigned roll = dice() % 100;
      text += rare && roll < 4 ? kRare[dice() % sizeof kRare] : roll < 25 ? ' ' : 'a' + roll % 26;
    }
    if (dice() % 5 == 0) text.append(dice() % 40, ' ');  // trailing spaces
    text += kEnds[dice() % 5];
  }
  if (dice() % 4 == 0) text += "tail without a line end";
  if (dice() % 8 == 0)
    text +=
        "\x1A"
        "after the end";
  return text;
}

// Builds the record of `line` both ways into rooms with junk margins and checks them against
// the model, and that nothing is written past the margin.
void CheckRecord(const justbin::SourceLine& line, unsigned width) {
  const std::string text = line.length == 0 ? "" : std::string(line.text);
  const std::string want = justbin_reference::BuildRecord(text, width);
  const std::string padded_text =
      (line.length == 0 ? std::string("  ") : text) + std::string(justbin::kLineMargin, kJunk);
  const std::string_view in_room(padded_text.data(), line.length == 0 ? 2 : text.size());
  constexpr std::size_t kGuard = 32;
  for (const bool with_bits : {false, true}) {
    if (with_bits && (line.bits == nullptr || line.length == 0)) continue;
    std::string room(width + 1 + justbin::kRecordMargin + kGuard, kJunk);
    const bool cut =
        with_bits
            ? justbin::BuildRecordInRoom(line.text, *line.bits, static_cast<std::uint8_t>(width),
                                         room.data())
            : justbin::BuildRecordInRoom(in_room, static_cast<std::uint8_t>(width), room.data());
    ASSERT_EQ(room.substr(0, width + 1), want)
        << (with_bits ? "with the reader's bits" : "with the builder's own bits") << ", width "
        << width << ", line " << ::testing::PrintToString(text);
    EXPECT_EQ(cut, justbin_reference::IsCut(text, width));
    EXPECT_EQ(room.substr(width + 1 + justbin::kRecordMargin), std::string(kGuard, kJunk))
        << "written past the record's margin";
  }
}

// What the reader found of a line's spaces: their number, the TABs and marks, and the bits of
// every space up to the last.
void CheckBits(const justbin::SourceLine& line) {
  if (line.bits == nullptr) return;
  const std::string_view text = line.text;
  ASSERT_EQ(text.size(), line.length) << "bits are only found for lines kept whole";
  EXPECT_EQ(line.bits->space_count,
            static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')));
  EXPECT_EQ(line.bits->has_tab_or_mark,
            text.find_first_of(std::string_view("\t\xFD", 2)) != std::string_view::npos);
  const std::size_t last_space = text.rfind(' ');
  for (std::size_t i = 0; last_space != std::string_view::npos && i <= last_space; ++i) {
    const bool bit = ((line.bits->spaces[i / 64] >> (i % 64)) & 1) != 0;
    ASSERT_EQ(bit, text[i] == ' ') << "bit " << i << " of " << ::testing::PrintToString(text);
  }
}

// A width the line fits, often its own length.
unsigned RandomWidth(std::mt19937& dice, const justbin::SourceLine& line) {
  const auto shortest = std::max<unsigned>(static_cast<unsigned>(line.length), 1);
  return std::min<unsigned>(255, shortest + (dice() % 3 == 0 ? 0 : dice() % 60));
}

TEST(LineBits, TextInMemoryWithAndWithoutMargin) {
  std::mt19937 dice(20270104);
  int with_bits = 0;
  for (int round = 0; round < 1000; ++round) {
    const std::string text = RandomText(dice, 1 + dice() % 12);
    const auto want = justbin_reference::SplitLines(text);
    for (const bool margin : {false, true}) {
      // The text at every offset of a block, and with its margin of junk behind it.
      const std::size_t offset = dice() % 32;
      std::string buffer(offset, kJunk);
      buffer += text;
      buffer.append(justbin::kReadableMargin, kJunk);
      justbin::TextLines lines(std::string_view(buffer.data() + offset, text.size()), margin);
      std::size_t count = 0;
      justbin::SourceLine line;
      while (!lines.AtEnd()) {
        lines.Next(line);
        ASSERT_LT(count, want.size());
        ASSERT_EQ(line.text, want[count].text);
        ASSERT_EQ(line.length, want[count].length);
        CheckBits(line);
        if (line.bits != nullptr) ++with_bits;
        if (line.length <= 255) CheckRecord(line, RandomWidth(dice, line));
        ++count;
      }
      EXPECT_EQ(count, want.size());
    }
  }
  EXPECT_GT(with_bits, 1000) << "the fast way was hardly taken";
}

class PieceSource : public justbin::SourceInput {
 public:
  PieceSource(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  justbin::ReadResult Read(char* into, std::size_t capacity) override {
    if (bytes_.empty()) return {justbin::ReadStatus::End};
    const std::size_t count = std::min({capacity, piece_, bytes_.size()});
    std::memcpy(into, bytes_.data(), count);
    bytes_.remove_prefix(count);
    return {justbin::ReadStatus::Data, count};
  }

 private:
  std::string_view bytes_;
  std::size_t piece_;
};

TEST(LineBits, LineReaderThroughSmallAndLargeBuffers) {
  std::mt19937 dice(4);
  for (int round = 0; round < 600; ++round) {
    const std::string text = RandomText(dice, 1 + dice() % 12);
    const auto want = justbin_reference::SplitLines(text);
    PieceSource source(text, 1 + dice() % 600);
    justbin::LineReader reader(source,
                               round % 2 == 0 ? justbin::kSourceBufferSize : 1 + dice() % 400);
    std::size_t count = 0;
    justbin::SourceLine line;
    while (!reader.SourceAtEnd()) {
      ASSERT_EQ(reader.ReadSourceLine(line), justbin::LineStatus::Line);
      ASSERT_LT(count, want.size());
      ASSERT_EQ(line.text, want[count].text);
      ASSERT_EQ(line.length, want[count].length);
      CheckBits(line);
      if (line.length <= 255) CheckRecord(line, RandomWidth(dice, line));
      ++count;
    }
    EXPECT_EQ(count, want.size());
  }
}

}  // namespace
