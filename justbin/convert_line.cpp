/*
 * Two ways turn source lines into fixed-size records, both through BuildLineRecord and differing
 * in the room they give it. ConvertLine reads one line, may echo it, and places the record in the
 * record file. ConvertPiece walks text in memory and packs records side by side into the caller's
 * buffer until the text, the room or the cut marks run out.
 */
#include "justbin/convert_line.h"

#include <cerrno>

#include "justbin/ending_signals.h"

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
    case LineOutcome::EndingSignal:
      return "EndingSignal";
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
    case LineStatus::EndingSignal:
      return LineOutcome::EndingSignal;
  }
  // Set before the length test, so after LineTooLong it holds the length of the refused line.
  run.LastLength = line.length;
  bool cut = false;
  // The callback runs only once the length and width tests pass, so a refused line is neither
  // echoed nor given room.
  const LineOutcome outcome = BuildLineRecord(
      line, run.Taille,
      [&](std::string_view text, char*& record) {
        // An echo that an ending signal interrupts was not seen, and neither is its record
        // stored: the records are exactly the lines echoed. An echo that standard output
        // cannot take is told once the records are stored; a reader gone away, as for any
        // filter, is not.
        if (run.EchoLines) {
          // LineCount rises only after the record is built, hence the + 1 for this line's number.
          const EchoResult echo = WriteEchoLine(run.LineCount + 1, text);
          if (echo.result == ConsoleResult::Interrupted) return LineOutcome::EndingSignal;
          if (echo.result == ConsoleResult::Lost && echo.error != EPIPE && run.EchoLost == 0) {
            run.EchoLost = echo.error;
          }
        }
        record = dest.ReserveRecord();
        return record != nullptr ? LineOutcome::RecordWritten : LineOutcome::WriteFailed;
      },
      cut);
  if (outcome != LineOutcome::RecordWritten) return outcome;
  ++run.LineCount;
  dest.CommitRecord(cut);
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
    if (PendingEndingSignal() != 0) {
      result.outcome = LineOutcome::EndingSignal;
      break;
    }
    if (lines.AtEnd()) {
      result.text_ended = lines.AtEndOfText();
      break;
    }
    // Checked before Next takes the line, so the line without room stays in `rest`. With width 80
    // and capacity 200, two 81-byte records fit and a third would need 243. A full `cuts` stops
    // here too, since a cut is known only after building.
    if ((result.records + 1) * record_size > capacity || cuts.full()) {
      result.rest = lines.rest();
      break;
    }
    lines.Next(line);
    result.last_length = line.length;
    bool cut = false;
    result.outcome = BuildLineRecord(
        line, width,
        [&](std::string_view, char*& record) {
          record = records + result.records * record_size;
          return LineOutcome::RecordWritten;
        },
        cut);
    // Leaves `records` uncounted for this line, so it is also the index of the line that failed.
    if (result.outcome != LineOutcome::RecordWritten) break;
    if (cut) cuts.Add(result.records);
    ++result.records;
  }
  return result;
}

}  // namespace justbin
