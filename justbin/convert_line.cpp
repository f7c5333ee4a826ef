#include "justbin/convert_line.h"

#include "justbin/justify.h"
#include "justbin/stop_signals.h"

namespace justbin {

std::string_view Describe(LineOutcome outcome) {
  switch (outcome) {
    case LineOutcome::RecordWritten:
      return "RecordWritten";
    case LineOutcome::LineTooLong:
      return "LineTooLong";
    case LineOutcome::WidthZero:
      return "WidthZero";
    case LineOutcome::ReadFailed:
      return "ReadFailed";
    case LineOutcome::WriteFailed:
      return "WriteFailed";
    case LineOutcome::Stopped:
      return "Stopped";
  }
  return "?";
}

LineOutcome ConvertLine(RunState& run, LineReader& source, RecordFile& dest) {
  SourceLine line;
  switch (source.ReadSourceLine(line)) {
    case LineStatus::Line:
      break;
    case LineStatus::ReadFailed:
      return LineOutcome::ReadFailed;
    case LineStatus::Stopped:
      return LineOutcome::Stopped;
  }
  run.LastLength = line.length;
  if (line.length > run.Taille) return LineOutcome::LineTooLong;
  // A blank line is treated as two spaces, which the justification widens to the width.
  const std::string_view text = line.length == 0 ? std::string_view("  ") : line.text;
  if (run.Taille == 0) return LineOutcome::WidthZero;

  // An echo that a stop signal interrupts was not seen, and neither is its record stored: the
  // records are exactly the lines echoed.
  if (run.EchoLines && WriteEchoLine(run.LineCount + 1, text) == ConsoleResult::Interrupted) {
    return LineOutcome::Stopped;
  }
  char* record = dest.ReserveRecord();
  if (record == nullptr) return LineOutcome::WriteFailed;
  ++run.LineCount;
  dest.CommitRecord(BuildRecord(text, run.Taille, record));
  return LineOutcome::RecordWritten;
}

PieceResult ConvertPiece(std::string_view text, std::uint8_t width, char* records,
                         std::size_t capacity, CutMarks& cuts) {
  const std::size_t record_size = std::size_t{width} + 1;
  PieceResult result;
  cuts.count = 0;
  TextLines lines(text);
  SourceLine line;
  while (true) {
    if (PendingStopSignal() != 0) {
      result.outcome = LineOutcome::Stopped;
      break;
    }
    if (lines.AtEnd()) {
      result.text_ended = lines.AtEndOfText();
      break;
    }
    if ((result.records + 1) * record_size > capacity || cuts.full()) {
      result.rest = lines.rest();
      break;
    }
    lines.Next(line);
    result.last_length = line.length;
    if (line.length > width) {
      result.outcome = LineOutcome::LineTooLong;
      break;
    }
    const std::string_view line_text = line.length == 0 ? std::string_view("  ") : line.text;
    if (width == 0) {
      result.outcome = LineOutcome::WidthZero;
      break;
    }
    if (BuildRecord(line_text, width, records + result.records * record_size)) {
      cuts.Add(result.records);
    }
    ++result.records;
  }
  return result;
}

}  // namespace justbin
