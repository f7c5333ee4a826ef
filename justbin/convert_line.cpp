#include "justbin/convert_line.h"

#include "justbin/justify.h"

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
  if (BuildRecord(text, run.Taille, record)) run.Cut.Add(run.LineCount);
  dest.CommitRecord();
  return LineOutcome::RecordWritten;
}

}  // namespace justbin
