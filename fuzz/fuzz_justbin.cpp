// Feeds arbitrary bytes to justbin's line reader and record builder. The first byte is the
// width, the second sets how the text reaches the reader (the size of each piece handed over
// and of the reader's buffer), the rest is the source text. On every input the lines read must
// be those of the plain model, and every line that fits the width must give the model's record
// (and say, as the model does, whether TABs cut it short), built into a buffer of exactly width + 1
// bytes so that the sanitizer sees any byte past it. The whole line loop (ConvertLine into a record
// file in memory) must come to the model's records and stop where the model says, and so must the
// conversion on builder threads, in pieces of a few dozen bytes. The lines of the text held whole
// in memory, with the spaces the reader finds on its way, must give the model's records too. The
// width word parser gets the same bytes as a word and must agree with a plain reading.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "justbin/convert_line.h"
#include "justbin/justify.h"
#include "justbin/line_reader.h"
#include "justbin/piece_convert.h"
#include "justbin/record_file.h"
#include "justbin/width_word.h"
#include "tests/justbin/reference_justbin.h"

namespace {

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
  std::string_view rest() const { return bytes_; }

 private:
  std::string_view bytes_;
  std::size_t piece_;
};

void Require(bool condition) {
  if (!condition) std::abort();
}

// The width word read the plain way: sign, "$" or not, digits, value 0..255.
std::optional<std::uint8_t> PlainWidth(std::string_view word) {
  bool negative = false;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
    negative = word[0] == '-';
    word.remove_prefix(1);
  }
  const bool hex = !word.empty() && word[0] == '$';
  if (hex) word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  const std::string digits = hex ? "0123456789abcdefABCDEF" : "0123456789";
  if (word.find_first_not_of(digits) != std::string_view::npos) return std::nullopt;
  const std::size_t first = std::min(word.find_first_not_of('0'), word.size());
  word.remove_prefix(first);
  if (word.size() > 3) return std::nullopt;
  const unsigned long value =
      word.empty() ? 0 : std::stoul(std::string(word), nullptr, hex ? 16 : 10);
  if (value > 255 || (negative && value != 0)) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

std::string g_stored;
ssize_t StoreInMemory(int, const void* data, std::size_t size) {
  g_stored.append(static_cast<const char*>(data), size);
  return static_cast<ssize_t>(size);
}

// The line loop as the program runs it, on `run` and into `dest`, up to its last outcome.
justbin::LineOutcome RunLineLoop(justbin::RunState& run, justbin::SourceInput& bytes,
                                 justbin::RecordFile& dest) {
  justbin::LineReader source(bytes);
  auto last = justbin::LineOutcome::RecordWritten;
  while (last == justbin::LineOutcome::RecordWritten && !source.SourceAtEnd()) {
    last = justbin::ConvertLine(run, source, dest);
  }
  return last;
}

// Runs the line loop as the program does, without echo, and then the conversion on builder
// threads, in small pieces with rooms of a few records (a line longer than a piece going on in
// the line loop, as in the program), and checks the records and the last outcome of each
// against the model.
void CheckLineLoop(std::string_view text, unsigned width, std::size_t piece,
                   const std::vector<justbin_reference::Line>& lines) {
  std::string want;
  auto want_last = justbin::LineOutcome::RecordWritten;
  std::uint64_t want_count = 0;
  for (const auto& line : lines) {
    if (line.length > width) {
      want_last = justbin::LineOutcome::LineTooLong;
      break;
    }
    if (width == 0) {
      want_last = justbin::LineOutcome::WidthZero;
      break;
    }
    want += justbin_reference::BuildRecord(line.text, width);
    ++want_count;
  }

  {
    justbin::RunState run;
    run.Taille = static_cast<std::uint8_t>(width);
    PieceSource bytes(text, piece);
    g_stored.clear();
    justbin::RecordFile dest(width + 1, 4096, &StoreInMemory);
    const auto last = RunLineLoop(run, bytes, dest);
    Require(dest.Close());
    Require(last == want_last);
    Require(run.LineCount == want_count);
    Require(g_stored == want);
  }

  justbin::RunState run;
  run.Taille = static_cast<std::uint8_t>(width);
  justbin::PieceConverter pieces(run.Taille, 2, 4 * piece, (piece % 5 + 1) * (width + 1));
  Require(pieces.ready());
  PieceSource bytes(text, piece);
  g_stored.clear();
  justbin::RecordFile dest(width + 1, 4096, &StoreInMemory);
  const justbin::PiecesEnd end = pieces.Convert(run, bytes, dest);
  auto last = end.outcome;
  if (end.left_to_lines) {
    const std::string rest = std::string(end.unread) + std::string(bytes.rest());
    PieceSource more(rest, piece);
    last = RunLineLoop(run, more, dest);
  }
  Require(dest.Close());
  Require(last == want_last);
  Require(run.LineCount == want_count);
  Require(g_stored == want);
}

// The text as a piece of the converter holds it, with a margin of junk behind: its lines must
// be the model's, and each line's record built from the spaces found on the way to its end, in
// a room with its margin, must be the model's record.
void CheckTextInMemory(std::string_view text, unsigned width,
                       const std::vector<justbin_reference::Line>& want) {
  std::string buffer(text);
  buffer.append(justbin::kReadableMargin, '\x5A');
  justbin::TextLines lines(std::string_view(buffer.data(), text.size()), true);
  std::size_t count = 0;
  justbin::SourceLine line;
  while (!lines.AtEnd()) {
    lines.Next(line);
    Require(count < want.size());
    Require(line.text == want[count].text && line.length == want[count].length);
    ++count;
    if (line.length > width || line.length == 0 || line.bits == nullptr) continue;
    std::vector<char> room(width + 1 + justbin::kRecordMargin);
    const bool cut = justbin::BuildRecordInRoom(line.text, *line.bits,
                                                static_cast<std::uint8_t>(width), room.data());
    const std::string model(line.text);
    Require(std::string_view(room.data(), width + 1) ==
            justbin_reference::BuildRecord(model, width));
    Require(cut == justbin_reference::IsCut(model, width));
  }
  Require(count == want.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  Require(justbin::ParseWidthWord(all.substr(0, 24)) == PlainWidth(all.substr(0, 24)));
  if (size < 2) return 0;

  const unsigned width = data[0];
  const std::size_t piece = 1 + data[1] % 64;
  const std::size_t buffer = data[1] & 0x80 ? 1 + data[1] % 32 : justbin::kSourceBufferSize;
  const std::string_view text = all.substr(2);

  const auto want = justbin_reference::SplitLines(text);
  PieceSource source(text, piece);
  justbin::LineReader reader(source, buffer);
  std::size_t count = 0;
  justbin::SourceLine line;
  while (!reader.SourceAtEnd()) {
    Require(reader.ReadSourceLine(line) == justbin::LineStatus::Line);
    Require(count < want.size());
    Require(line.text == want[count].text && line.length == want[count].length);
    ++count;

    // As the run does it: only a line that fits is built, a blank one as two spaces.
    if (line.length > width || width == 0) continue;
    std::vector<char> record(width + 1);
    const bool cut = justbin::BuildRecord(line.length == 0 ? std::string_view("  ") : line.text,
                                          static_cast<std::uint8_t>(width), record.data());
    Require(std::string_view(record.data(), record.size()) ==
            justbin_reference::BuildRecord(std::string(line.text), width));
    Require(cut == justbin_reference::IsCut(std::string(line.text), width));
  }
  Require(count == want.size());
  CheckTextInMemory(text, width, want);
  CheckLineLoop(text, width, piece, want);
  return 0;
}
