// The work on one line of the source text: read it, test its length against the width, echo
// it when asked, build its record and hand the record to the record file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>

#include "justbin/justify.h"
#include "justbin/line_reader.h"
#include "justbin/messages.h"
#include "justbin/record_file.h"

namespace justbin {

// The state of one run, from the command line to the exit.
struct RunState {
  const char* SourceName = "";  // the words of the command line, which live for the run
  const char* DestName = "";
  std::uint8_t Taille = 0;       // the justification width; a record is Taille + 1 bytes
  bool EchoLines = false;        // the fourth parameter was /E or /e
  int EchoLost = 0;              // why an echo line was lost first; 0 if none (EPIPE is none)
  std::uint64_t LineCount = 0;   // lines turned into records so far
  std::uint64_t LastLength = 0;  // the trimmed length of the line read last
};

enum class LineOutcome : std::uint8_t {
  RecordWritten = 0,
  LineTooLong = 1,   // nothing was written for the line
  WidthZero = 2,     // a blank line with width 0: there is nothing to justify to
  ReadFailed = 3,    // the line could not be read whole; nothing was written for it
  WriteFailed = 4,   // a batch of records could not be stored
  EndingSignal = 5,  // an ending signal arrived while the line was read or echoed; no record
};
std::string_view Describe(LineOutcome outcome);
inline void PrintTo(LineOutcome outcome, std::ostream* os) {
  *os << int(outcome) << " (" << Describe(outcome) << ')';
}

// The rules every line goes through on its way to a record, in the line loop and in the piece
// converter alike: a line longer than the width has none (LineTooLong); a blank line is treated
// as two spaces, which the justification widens to the width; and width 0 leaves nothing to
// justify to (WidthZero, met at the first blank line, every other line being too long for it).
// Then `place(text, record)` gives the room for the record, or returns the way out that keeps
// the line from having one, and the record is built there; `cut` tells whether TABs cut the
// line short. RecordWritten when the record is built.
template <typename Place>
inline LineOutcome BuildLineRecord(const SourceLine& line, std::uint8_t width, Place&& place,
                                   bool& cut) {
  if (line.length > width) return LineOutcome::LineTooLong;
  const std::string_view text = line.length == 0 ? std::string_view("  ") : line.text;
  if (width == 0) return LineOutcome::WidthZero;
  char* record = nullptr;
  const LineOutcome placed = place(text, record);
  if (placed != LineOutcome::RecordWritten) return placed;
  cut = BuildRecord(text, width, record);
  return LineOutcome::RecordWritten;
}

// Converts the next line; call it only when source.SourceAtEnd() is false.
LineOutcome ConvertLine(RunState& run, LineReader& source, RecordFile& dest);

// The records of a stretch of whole lines held in memory, built by ConvertPiece.
struct PieceResult {
  std::size_t records = 0;  // records built, one per line from the first
  // RecordWritten: the lines up to `rest` are all converted. Otherwise the way out met at the
  // line after the last record: LineTooLong (with its length in last_length), WidthZero, or
  // EndingSignal when an ending signal came before it.
  LineOutcome outcome = LineOutcome::RecordWritten;
  std::uint64_t last_length = 0;
  bool text_ended = false;  // a Ctrl-Z follows the last line converted
  std::string_view rest;    // lines left over when the room for records or marks ran out
};

// Converts the lines of `text` as ConvertLine does, without echo, into `records`, which has room
// for `capacity` bytes, and marks in `cuts` the records of lines cut short by TABs: the steps of
// each line, the ways out and the test for an ending signal before every line are the same.
PieceResult ConvertPiece(std::string_view text, std::uint8_t width, char* records,
                         std::size_t capacity, CutMarks& cuts);

}  // namespace justbin
