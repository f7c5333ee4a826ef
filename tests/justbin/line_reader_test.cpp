// The line reader: line ends, Ctrl-Z, trimming and long lines, each read whole, in pieces of
// one byte and through a buffer smaller than the line, so that every line end and every long
// line also falls across a refill. Then a failing source and one ended by a signal, and random
// texts against the plain model in reference_justbin.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "justbin/line_reader.h"
#include "tests/justbin/reference_justbin.h"

namespace {

using justbin::LineReader;
using justbin::LineStatus;
using justbin::ReadResult;
using justbin::ReadStatus;

// Hands out a text in pieces of at most `piece` bytes; after `fail_at` bytes (when set) it
// reports a failure or an ending signal instead of more data.
class MemorySource : public justbin::SourceInput {
 public:
  MemorySource(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  void EndWith(ReadStatus status, std::size_t at) {
    end_status_ = status;
    end_at_ = at;
  }

  ReadResult Read(char* into, std::size_t capacity) override {
    const std::size_t limit = std::min(bytes_.size(), end_at_);
    if (at_ == limit) {
      if (end_status_ == ReadStatus::Failed) return {ReadStatus::Failed, 0, EIO};
      return {end_status_};
    }
    const std::size_t count = std::min({capacity, piece_, limit - at_});
    std::memcpy(into, bytes_.data() + at_, count);
    at_ += count;
    return {ReadStatus::Data, count};
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
  ReadStatus end_status_ = ReadStatus::End;
  std::size_t end_at_ = std::string::npos;
};

struct Line {
  std::string text;
  std::uint64_t length;
  bool operator==(const Line&) const = default;
};
void PrintTo(const Line& line, std::ostream* os) {
  *os << ::testing::PrintToString(line.text) << " (length " << line.length << ')';
}

std::vector<Line> ReadAll(LineReader& reader) {
  std::vector<Line> lines;
  justbin::SourceLine line;
  while (!reader.SourceAtEnd()) {
    if (reader.ReadSourceLine(line) != LineStatus::Line) break;
    lines.push_back({std::string(line.text), line.length});
  }
  return lines;
}

// Whole, one byte at a time, and through a 7-byte buffer.
struct Reading {
  const char* name;
  std::size_t piece;
  std::size_t buffer;
};
const Reading kReadings[] = {
    {"whole", 1 << 20, 1 << 20}, {"byte by byte", 1, 1 << 20}, {"7-byte buffer", 1 << 20, 7}};

std::vector<Line> Lines(const std::string& bytes, const Reading& reading) {
  MemorySource source(bytes, reading.piece);
  LineReader reader(source, reading.buffer);
  return ReadAll(reader);
}

TEST(LineReader, LineEndsTrimmingAndLongLines) {
  const std::string a260(260, 'a');
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Line> want;
  };
  const Case kCases[] = {
      {"CR alone", "one\rtwo", {{"one", 3}, {"two", 3}}},
      {"LF alone", "one\ntwo\n", {{"one", 3}, {"two", 3}}},
      {"CR LF is one end", "one\r\ntwo\r\n", {{"one", 3}, {"two", 3}}},
      {"LF CR is two ends", "one\n\rtwo", {{"one", 3}, {"", 0}, {"two", 3}}},
      {"CR CR LF is two ends", "one\r\r\ntwo", {{"one", 3}, {"", 0}, {"two", 3}}},
      {"a text of one line end holds one empty line", "\r\n", {{"", 0}}},
      {"an empty text holds no line", "", {}},
      {"Ctrl-Z first: no line",
       "\x1A"
       "one\r\n",
       {}},
      {"Ctrl-Z mid-line ends the line and the text",
       "one\r\ntw\x1Ao\r\nthree\r\n",
       {{"one", 3}, {"tw", 2}}},
      {"Ctrl-Z after a line end", "one\r\n\x1A\r\n", {{"one", 3}}},
      {"trailing spaces are trimmed, leading ones kept", "  a b   \r\n", {{"  a b", 5}}},
      {"spaces only are an empty line", "     \r\n", {{"", 0}}},
      {"a trailing TAB stays", "a b\t\r\n", {{"a b\t", 4}}},
      {"a TAB then spaces: the spaces go", "a\t  \r\n", {{"a\t", 2}}},
      {"zero bytes, marks and other controls are stored",
       std::string("a\0\xFD\x1B\x7F", 5),
       {{std::string("a\0\xFD\x1B\x7F", 5), 5}}},
      {"a 260-character line is measured whole, its first 255 kept",
       a260 + "\r\nb",
       {{a260.substr(0, 255), 260}, {"b", 1}}},
      {"a long line whose tail is spaces is short",
       "abc" + std::string(257, ' ') + "\r\n",
       {{"abc", 3}}},
      {"a letter after 250 characters still counts",
       std::string(250, 'x') + std::string(10, ' ') + "y\r\n",
       {{std::string(250, 'x') + std::string(5, ' '), 261}}},
  };
  for (const auto& c : kCases) {
    for (const auto& reading : kReadings) {
      SCOPED_TRACE(std::string(c.name) + ", " + reading.name);
      EXPECT_EQ(Lines(c.bytes, reading), c.want);
    }
  }
}

TEST(LineReader, AtEndStaysTrueAfterCtrlZ) {
  MemorySource source(
      "a\x1A"
      "b\r\n",
      1 << 20);
  LineReader reader(source);
  justbin::SourceLine line;
  ASSERT_FALSE(reader.SourceAtEnd());
  ASSERT_EQ(reader.ReadSourceLine(line), LineStatus::Line);
  EXPECT_EQ(line.text, "a");
  EXPECT_TRUE(reader.SourceAtEnd());
  EXPECT_TRUE(reader.SourceAtEnd());
}

// A line cut short by a failed read or an ending signal is not handed out as a line; the lines
// before it are, and from then on the reader is at its end.
TEST(LineReader, FailureAndEndingSignalMidLine) {
  struct Case {
    const char* name;
    ReadStatus end;
    LineStatus want;
  };
  const Case kCases[] = {{"read fails", ReadStatus::Failed, LineStatus::ReadFailed},
                         {"ending signal", ReadStatus::EndingSignal, LineStatus::EndingSignal}};
  for (const auto& c : kCases) {
    for (const auto& reading : kReadings) {
      SCOPED_TRACE(std::string(c.name) + ", " + reading.name);
      MemorySource source("first\r\nsecond\r\n", reading.piece);
      source.EndWith(c.end, 10);  // in the middle of "second"
      LineReader reader(source, reading.buffer);
      justbin::SourceLine line;
      ASSERT_FALSE(reader.SourceAtEnd());
      ASSERT_EQ(reader.ReadSourceLine(line), LineStatus::Line);
      EXPECT_EQ(line.text, "first");
      ASSERT_FALSE(reader.SourceAtEnd());
      EXPECT_EQ(reader.ReadSourceLine(line), c.want);
      EXPECT_TRUE(reader.SourceAtEnd());
      EXPECT_EQ(reader.read_error(), c.end == ReadStatus::Failed ? EIO : 0);
      EXPECT_EQ(reader.ended_by_signal(), c.end == ReadStatus::EndingSignal);
    }
  }
}

TEST(LineReader, MatchesThePlainModelOnRandomTexts) {
  std::mt19937 dice(7);
  const char kAlphabet[] = {'a', ' ', ' ', '\r', '\n', '\t', '\x1A', '\0', 'b'};
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(dice() % 700, 'a');
    // Mostly letters and spaces, so that long lines come up; the stops now and then.
    for (char& c : bytes) c = kAlphabet[dice() % 40 < 36 ? dice() % 3 : dice() % sizeof kAlphabet];
    std::vector<Line> want;
    for (const auto& line : justbin_reference::SplitLines(bytes)) {
      want.push_back({line.text, line.length});
    }
    const Reading reading{"random", 1 + dice() % 300, 1 + dice() % 300};
    const auto got = Lines(bytes, reading);
    if (got != want) {
      ADD_FAILURE() << "pieces of " << reading.piece << ", buffer of " << reading.buffer
                    << ", text " << ::testing::PrintToString(bytes);
      break;
    }
  }
}

}  // namespace
