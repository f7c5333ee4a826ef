// One line's work: the length test before anything is written, the blank line, the width-zero
// way out, the echo line before the record, and the line count.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "justbin/convert_line.h"

namespace {

using justbin::LineOutcome;

// The records the record file hands to the system.
std::string g_stored;
ssize_t StoreInMemory(int, const void* data, std::size_t size) {
  g_stored.append(static_cast<const char*>(data), size);
  return static_cast<ssize_t>(size);
}

class TextSource : public justbin::SourceInput {
 public:
  explicit TextSource(std::string bytes) : bytes_(std::move(bytes)) {}
  justbin::ReadResult Read(char* into, std::size_t capacity) override {
    if (at_ == bytes_.size()) return {justbin::ReadStatus::End};
    const std::size_t count = std::min(capacity, bytes_.size() - at_);
    std::memcpy(into, bytes_.data() + at_, count);
    at_ += count;
    return {justbin::ReadStatus::Data, count};
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

struct Converted {
  std::vector<LineOutcome> outcomes;
  std::string records;
  std::string console;
  std::uint64_t line_count = 0;
};

// Converts lines as the run does, up to the end of the text or the first outcome that ends it.
Converted Convert(const std::string& text, std::uint8_t width, bool echo) {
  justbin::RunState run;
  run.Taille = width;
  run.EchoLines = echo;
  TextSource bytes(text);
  justbin::LineReader source(bytes);
  g_stored.clear();
  justbin::RecordFile dest(std::size_t{width} + 1, std::size_t{1} << 16, &StoreInMemory);
  Converted got;
  ::testing::internal::CaptureStdout();
  while (!source.SourceAtEnd()) {
    got.outcomes.push_back(justbin::ConvertLine(run, source, dest));
    if (got.outcomes.back() != LineOutcome::RecordWritten) break;
  }
  got.console = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(dest.Close());
  got.records = g_stored;
  got.line_count = run.LineCount;
  return got;
}

TEST(ConvertLine, EchoesEachLineBeforeItsRecord) {
  const auto got = Convert("one two three four\r\n   \r\nHello\r\n", 25, true);
  EXPECT_EQ(got.outcomes, std::vector<LineOutcome>(3, LineOutcome::RecordWritten));
  EXPECT_EQ(got.records, std::string("one   two   three    four\0", 26) + std::string(" ") +
                             std::string(25, '\0') + std::string("Hello") + std::string(21, '\0'));
  // The echo shows the trimmed line, and a blank line as the two spaces that stand for it.
  EXPECT_EQ(got.console, "1: one two three four\r\n2:   \r\n3: Hello\r\n");
  EXPECT_EQ(got.line_count, 3u);
}

TEST(ConvertLine, WaysOut) {
  struct Case {
    const char* name;
    std::string text;
    std::uint8_t width;
    std::vector<LineOutcome> want;
    std::size_t records;  // how many records are stored
  };
  const Case kCases[] = {
      {"line 3 too long: two records",
       "a b\r\nc d\r\nthe long one\r\nx\r\n",
       5,
       {LineOutcome::RecordWritten, LineOutcome::RecordWritten, LineOutcome::LineTooLong},
       2},
      {"one too long at its own length", "one two three four", 17, {LineOutcome::LineTooLong}, 0},
      {"trailing spaces do not count", "abc      \r\n", 3, {LineOutcome::RecordWritten}, 1},
      {"a trailing TAB counts", "abc\t\r\n", 3, {LineOutcome::LineTooLong}, 0},
      {"width 0, blank first line", "  \r\nabc\r\n", 0, {LineOutcome::WidthZero}, 0},
      {"width 0, a first line that is not blank", "abc\r\n\r\n", 0, {LineOutcome::LineTooLong}, 0},
      {"width 0, no line",
       "\x1A"
       "abc",
       0,
       {},
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto got = Convert(c.text, c.width, true);
    EXPECT_EQ(got.outcomes, c.want);
    EXPECT_EQ(got.records.size(), c.records * (c.width + 1u));
    // Nothing is counted or echoed for the line that ends the run.
    EXPECT_EQ(got.line_count, c.records);
    EXPECT_EQ(std::count(got.console.begin(), got.console.end(), '\n'),
              static_cast<long>(c.records));
  }
}

}  // namespace
