// The conversion on several threads against the plain model in reference_justbin.h. Pieces are
// made small here (a few hundred bytes, and rooms of a few records), so that a text is many
// pieces in flight at once and every way out lands inside one of them: a line too long, width
// 0, a Ctrl-Z, a failed read, an ending signal, a failed write, a line longer than a piece.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "justbin/ending_signals.h"
#include "justbin/piece_convert.h"
#include "tests/justbin/reference_justbin.h"

namespace {

using justbin::LineOutcome;
using justbin::ReadResult;
using justbin::ReadStatus;

// Hands out a text in pieces of at most `piece` bytes. After `end_at` bytes it reports
// `end_status` instead of more; after `signal_at` bytes it raises SIGINT, as a user's break
// during the run.
class MemorySource : public justbin::SourceInput {
 public:
  MemorySource(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  std::size_t end_at = std::string::npos;
  ReadStatus end_status = ReadStatus::End;
  std::size_t signal_at = std::string::npos;

  ReadResult Read(char* into, std::size_t capacity) override {
    const std::size_t limit = std::min(bytes_.size(), end_at);
    if (at_ >= signal_at) raise(SIGINT);
    if (at_ == limit) return {end_status, 0, end_status == ReadStatus::Failed ? EIO : 0};
    const std::size_t count = std::min({capacity, piece_, limit - at_});
    std::memcpy(into, bytes_.data() + at_, count);
    at_ += count;
    return {ReadStatus::Data, count};
  }
  std::string rest() const { return bytes_.substr(at_); }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

// The records the record file hands to the system, and the write that fails (0: none).
std::string g_stored;
int g_failing_write = 0;
int g_writes = 0;
ssize_t StoreInMemory(int, const void* data, std::size_t size) {
  if (++g_writes == g_failing_write) {
    errno = ENOSPC;
    return -1;
  }
  g_stored.append(static_cast<const char*>(data), size);
  return static_cast<ssize_t>(size);
}

struct Sizes {
  std::size_t text = 200;   // bytes of a piece
  std::size_t records = 8;  // records its room holds
  std::size_t batch = 64;   // records of a batch of the record file
};

struct Converted {
  justbin::PiecesEnd end;
  std::string records;
  std::uint64_t line_count = 0;
  std::uint64_t last_length = 0;
  justbin::CutLines cut;
  std::string unread;  // for a line longer than a piece: every byte from that line on
};

Converted Convert(MemorySource& source, unsigned width, const Sizes& sizes, unsigned builders = 3) {
  const std::size_t record_size = width + 1;
  justbin::PieceConverter pieces(static_cast<std::uint8_t>(width), builders, sizes.text,
                                 sizes.records * record_size);
  EXPECT_TRUE(pieces.ready());
  g_stored.clear();
  g_writes = 0;
  justbin::RecordFile dest(record_size, sizes.batch * record_size, &StoreInMemory);
  justbin::RunState run;
  run.Taille = static_cast<std::uint8_t>(width);
  Converted got;
  got.end = pieces.Convert(run, source, dest);
  dest.Close();
  got.records = g_stored;
  got.line_count = run.LineCount;
  got.last_length = run.LastLength;
  got.cut = dest.stored_cut_lines();
  if (got.end.left_to_lines) got.unread = std::string(got.end.unread) + source.rest();
  return got;
}

// What the line loop makes of a text: its lines up to the first way out.
struct Model {
  std::vector<justbin_reference::Line> lines;
  std::string records;
  std::uint64_t line_count = 0;
  LineOutcome outcome = LineOutcome::RecordWritten;
  std::uint64_t last_length = 0;
  std::vector<std::uint64_t> cut;
};
Model Modelled(const std::string& text, unsigned width) {
  Model model;
  model.lines = justbin_reference::SplitLines(text);
  for (const auto& line : model.lines) {
    model.last_length = line.length;
    if (line.length > width) {
      model.outcome = LineOutcome::LineTooLong;
      break;
    }
    if (width == 0) {
      model.outcome = LineOutcome::WidthZero;
      break;
    }
    ++model.line_count;
    model.records += justbin_reference::BuildRecord(line.text, width);
    if (justbin_reference::IsCut(line.text, width)) model.cut.push_back(model.line_count);
  }
  return model;
}

std::vector<std::uint64_t> Named(const justbin::CutLines& cut) {
  return {cut.first, cut.first + std::min<std::uint64_t>(cut.count, justbin::CutLines::kNamed)};
}
std::vector<std::uint64_t> FirstNamed(const std::vector<std::uint64_t>& all) {
  return {all.begin(), all.begin() + std::min<std::size_t>(all.size(), justbin::CutLines::kNamed)};
}

// Everything the line loop would have: the records, the counts and the way out.
void ExpectAsModelled(const Converted& got, const Model& want) {
  EXPECT_EQ(got.end.outcome, want.outcome);
  EXPECT_EQ(got.line_count, want.line_count);
  EXPECT_EQ(got.records, want.records);
  if (want.outcome == LineOutcome::LineTooLong) {
    EXPECT_EQ(got.last_length, want.last_length);
  }
  EXPECT_EQ(got.cut.count, want.cut.size());
  EXPECT_EQ(Named(got.cut), FirstNamed(want.cut));
}

// Lines of 1 to 30 characters, some blank, some with a TAB that the width cuts short, and
// line `long_line` (counted from 1) one character longer than the width.
std::string Lines(int count, int long_line, unsigned width) {
  std::mt19937 dice(static_cast<unsigned>(count));
  std::string text;
  for (int n = 1; n <= count; ++n) {
    std::string line;
    if (n == long_line) {
      line = "x " + std::string(width - 1, 'y');
    } else if (dice() % 9 != 0) {
      while (line.size() < 1 + dice() % 30) line += dice() % 4 == 0 ? ' ' : 'a' + dice() % 26;
      if (dice() % 5 == 0) line.insert(line.size() / 2, "\t");
    }
    text += line + (dice() % 3 == 0 ? "\n" : "\r\n");
  }
  return text;
}

TEST(PieceConverter, WaysOutInTheMiddleOfThePiecesInFlight) {
  constexpr unsigned kWidth = 32;
  const std::string text = Lines(400, 0, kWidth);
  const std::size_t middle = text.size() / 2 + 17;  // somewhere inside a line
  struct Case {
    const char* name;
    std::string text;
    unsigned width;
    ReadStatus end_status;
    std::size_t end_at;
    LineOutcome want;
  };
  const Case kCases[] = {
      {"the whole text", text, kWidth, ReadStatus::End, std::string::npos,
       LineOutcome::RecordWritten},
      {"line 1 too long", Lines(400, 1, kWidth), kWidth, ReadStatus::End, std::string::npos,
       LineOutcome::LineTooLong},
      {"line 203 too long", Lines(400, 203, kWidth), kWidth, ReadStatus::End, std::string::npos,
       LineOutcome::LineTooLong},
      {"the last line too long", Lines(400, 400, kWidth), kWidth, ReadStatus::End,
       std::string::npos, LineOutcome::LineTooLong},
      {"width 0 at the first line", "\r\n" + text, 0, ReadStatus::End, std::string::npos,
       LineOutcome::WidthZero},
      {"a Ctrl-Z in the middle", text.substr(0, middle) + "\x1A" + text.substr(middle), kWidth,
       ReadStatus::End, std::string::npos, LineOutcome::RecordWritten},
      {"a failed read in the middle of a line", text, kWidth, ReadStatus::Failed, middle,
       LineOutcome::ReadFailed},
      {"an ending signal while a read waits", text, kWidth, ReadStatus::EndingSignal, middle,
       LineOutcome::EndingSignal},
      {"a line too long before a failed read", Lines(400, 100, kWidth), kWidth, ReadStatus::Failed,
       middle, LineOutcome::LineTooLong},
  };
  for (const auto& c : kCases) {
    for (std::size_t piece : {std::size_t{7}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", reads of at most " + std::to_string(piece));
      MemorySource source(c.text, piece);
      source.end_status = c.end_status;
      source.end_at = c.end_at;
      const Converted got = Convert(source, c.width, Sizes{});
      // The line loop gets exactly the bytes before the failure or the stop, and converts only
      // the lines that end within them.
      Model want = Modelled(c.text.substr(0, std::min(c.end_at, c.text.size())), c.width);
      if (c.end_at != std::string::npos && want.outcome == LineOutcome::RecordWritten) {
        const std::size_t last_end = c.text.find_last_of("\r\n", c.end_at - 1);
        want = Modelled(c.text.substr(0, last_end + 1), c.width);
        want.outcome = c.want;
      }
      ASSERT_EQ(want.outcome, c.want);
      EXPECT_FALSE(got.end.left_to_lines);
      ExpectAsModelled(got, want);
      if (c.want == LineOutcome::ReadFailed) {
        EXPECT_EQ(got.end.read_error, EIO);
      }
    }
  }
}

TEST(PieceConverter, AnEndingSignalDuringTheRunLeavesTheRecordsOfAPrefix) {
  constexpr unsigned kWidth = 32;
  const std::string text = Lines(3000, 0, kWidth);
  const Model all = Modelled(text, kWidth);
  justbin::InstallSignalHandlers();
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  if (now.sa_handler == SIG_IGN) GTEST_SKIP() << "SIGINT is ignored here, so it cannot be raised";
  for (std::size_t signal_at : {std::size_t{0}, text.size() / 3}) {
    SCOPED_TRACE("signal after " + std::to_string(signal_at) + " bytes");
    justbin::ResetEndingSignals();
    MemorySource source(text, 97);
    source.signal_at = signal_at;
    const Converted got = Convert(source, kWidth, Sizes{});
    justbin::ResetEndingSignals();
    EXPECT_EQ(got.end.outcome, LineOutcome::EndingSignal);
    // Whatever the builders had finished when the signal came: a run of whole records from the
    // first, counted, and none of a line read after the signal.
    const std::size_t records = got.records.size() / (kWidth + 1);
    EXPECT_EQ(got.line_count, records);
    EXPECT_EQ(got.records, all.records.substr(0, got.records.size()));
    const std::string before = text.substr(0, signal_at + 97);
    EXPECT_LE(records, static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')));
  }
}

TEST(PieceConverter, ABuilderStopsAtTheLineAfterAnEndingSignal) {
  // A builder that finds an ending signal pending builds no record of the lines after it, however
  // many of its piece are left; and with none pending it builds them all.
  constexpr unsigned kWidth = 32;
  const std::string text = Lines(200, 0, kWidth);
  justbin::InstallSignalHandlers();
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  if (now.sa_handler == SIG_IGN) GTEST_SKIP() << "SIGINT is ignored here, so it cannot be raised";
  std::vector<char> records(200 * (kWidth + 1));
  auto cuts = justbin::TakeObject<justbin::CutMarks>();
  ASSERT_NE(cuts, nullptr);
  for (const bool pending : {true, false}) {
    SCOPED_TRACE(pending ? "a signal pending" : "no signal");
    justbin::ResetEndingSignals();
    if (pending) raise(SIGINT);
    const justbin::PieceResult got =
        justbin::ConvertPiece(text, kWidth, records.data(), records.size(), *cuts);
    justbin::ResetEndingSignals();
    EXPECT_EQ(got.outcome, pending ? LineOutcome::EndingSignal : LineOutcome::RecordWritten);
    EXPECT_EQ(got.records, pending ? 0u : 200u);
  }
}

TEST(PieceConverter, AFailedWriteLeavesWholeRecordsAndEndsTheRun) {
  constexpr unsigned kWidth = 32;
  const std::string text = Lines(2000, 0, kWidth);
  const Model all = Modelled(text, kWidth);
  for (int failing : {1, 2, 5}) {
    SCOPED_TRACE("failing write " + std::to_string(failing));
    g_failing_write = failing;
    MemorySource source(text, 1 << 20);
    const Converted got = Convert(source, kWidth, Sizes{});
    g_failing_write = 0;
    EXPECT_EQ(got.end.outcome, LineOutcome::WriteFailed);
    EXPECT_EQ(got.records.size() % (kWidth + 1), 0u);
    EXPECT_LT(got.records.size(), all.records.size());
    EXPECT_EQ(got.records, all.records.substr(0, got.records.size()));
    EXPECT_EQ(g_writes, failing) << "nothing is written after the failure";
  }
}

TEST(PieceConverter, ALineLongerThanAPieceIsLeftToTheLineLoop) {
  constexpr unsigned kWidth = 40;
  const std::string before = Lines(100, 0, kWidth);
  const std::string after = "a b\r\nc d\r\n";
  struct Case {
    const char* name;
    std::string rest;  // from the long line on
  };
  const Case kCases[] = {
      {"letters", std::string(500, 'z') + "\r\n" + after},
      {"spaces, which trim to a short line", "w" + std::string(500, ' ') + "\r\n" + after},
      {"the last line, with no line end", std::string(500, 'z')},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MemorySource source(before + c.rest, 61);
    const Converted got = Convert(source, kWidth, Sizes{});
    ASSERT_TRUE(got.end.left_to_lines);
    ExpectAsModelled(got, Modelled(before, kWidth));
    EXPECT_EQ(got.unread, c.rest);
  }
}

TEST(PieceConverter, MatchesThePlainModelOnRandomTexts) {
  std::mt19937 dice(11);
  const char kAlphabet[] = {'a', ' ', ' ', 'b', '\r', '\n', '\t', '\x1A', '\0', '\xFD'};
  for (int round = 0; round < 600; ++round) {
    std::string text(dice() % 3000, 'a');
    for (char& c : text) {
      const unsigned roll = dice() % 100;
      c = kAlphabet[roll < 80 ? roll % 4 : roll < 98 ? 4 + roll % 3 : 7 + roll % 3];
    }
    const unsigned width = dice() % 4 == 0 ? dice() % 256 : dice() % 40;
    Sizes sizes;
    sizes.text = 1 + dice() % 400;
    sizes.records = 1 + dice() % 20;
    sizes.batch = 1 + dice() % 50;
    MemorySource source(text, 1 + dice() % 500);
    const Converted got = Convert(source, width, sizes, 1 + dice() % 4);
    const std::string trace = "text " + ::testing::PrintToString(text) + ", width " +
                              std::to_string(width) + ", pieces of " + std::to_string(sizes.text);
    const Model want = Modelled(text, width);
    if (got.end.left_to_lines) {
      // Up to the long line, as the model; the rest of the text is handed on whole.
      Model before = want;
      before.outcome = LineOutcome::RecordWritten;
      before.line_count = got.line_count;
      before.records = want.records.substr(0, got.records.size());
      before.cut.erase(std::upper_bound(before.cut.begin(), before.cut.end(), got.line_count),
                       before.cut.end());
      ExpectAsModelled(got, before);
      ASSERT_EQ(got.records.size(), got.line_count * (width + 1)) << trace;
      const auto rest = justbin_reference::SplitLines(got.unread);
      ASSERT_EQ(rest.size(), want.lines.size() - got.line_count) << trace;
      for (std::size_t i = 0; i < rest.size(); ++i) {
        ASSERT_EQ(rest[i].text, want.lines[got.line_count + i].text) << trace;
      }
      // Only a line that fills a piece is left over (the piece may have skipped the LF of a CR
      // that ended the piece before).
      ASSERT_GE(got.unread.find_first_of("\r\n") + 1, sizes.text) << trace;
    } else {
      ExpectAsModelled(got, want);
    }
    if (HasFailure()) {
      ADD_FAILURE() << trace;
      break;
    }
  }
}

}  // namespace
