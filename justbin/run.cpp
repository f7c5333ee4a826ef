#include "justbin/run.h"

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <string_view>

#include "justbin/console.h"
#include "justbin/convert_line.h"
#include "justbin/ending_signals.h"
#include "justbin/line_reader.h"
#include "justbin/messages.h"
#include "justbin/piece_convert.h"
#include "justbin/process_setup.h"
#include "justbin/record_file.h"
#include "justbin/source_file.h"
#include "justbin/width_word.h"

namespace justbin {
namespace {

// The program file's full path, as the system knows it, in `path`.
std::string_view ProgramPath(const char* word0, char (&path)[PATH_MAX]) {
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof path) {
    return std::string_view(path, static_cast<std::size_t>(length));
  }
  return word0 != nullptr ? word0 : "";
}

bool IsEchoSwitch(std::string_view word) {
  return word == "/E" || word == "/e";
}

// An ending signal ends the run: SIGINT with the break line, the others as the signal itself.
int EndOnEndingSignal(bool records_stored) {
  const int signal_number = PendingEndingSignal();
  if (signal_number != SIGINT) EndBySignal(signal_number);
  WriteToConsole(kBreakLine);
  return records_stored ? kExitBreak : kExitFailed;
}

// Every way out after the record file exists goes through here: the way out's own line, then
// the records still in the batch are stored and the file closed (a record that cannot be
// stored is always reported), the lines cut short by TABs among the records stored are
// named, and an echo that standard output could not take is told and fails the run. An ending
// signal that comes while the last records are stored still ends the run as a break.
int EndRun(const RunState& run, int read_error, RecordFile& dest, LineOutcome how) {
  int status = kExitFailed;
  switch (how) {
    case LineOutcome::RecordWritten:  // the source is exhausted
      status = kExitDone;
      break;
    case LineOutcome::LineTooLong:
      WriteLineTooLongLine(run.LineCount + 1, run.Taille);
      ReportLineLength(run.LineCount + 1, run.LastLength, run.Taille);
      break;
    case LineOutcome::WidthZero:
      WriteToConsole(kNoJustificationLine);
      break;
    case LineOutcome::ReadFailed:
      ReportFileError("read", run.SourceName, read_error);
      break;
    case LineOutcome::WriteFailed:
    case LineOutcome::EndingSignal:
      break;
  }
  const bool stored = dest.Close();
  if (!stored) ReportFileError("write", run.DestName, dest.error());
  ReportCutLines(dest.stored_cut_lines());
  if (run.EchoLost != 0) ReportStandardOutputLost(run.EchoLost);
  if (how == LineOutcome::EndingSignal || PendingEndingSignal() != 0)
    return EndOnEndingSignal(stored);
  return stored && run.EchoLost == 0 ? status : kExitFailed;
}

// The line loop: one line after the other on the run's own thread.
int ConvertAll(RunState& run, LineReader& source, RecordFile& dest) {
  const auto end = [&](LineOutcome how) { return EndRun(run, source.read_error(), dest, how); };
  while (true) {
    if (PendingEndingSignal() != 0) return end(LineOutcome::EndingSignal);
    if (source.SourceAtEnd()) {
      if (source.ended_by_signal()) return end(LineOutcome::EndingSignal);
      if (source.read_error() != 0) return end(LineOutcome::ReadFailed);
      return end(LineOutcome::RecordWritten);
    }
    const LineOutcome outcome = ConvertLine(run, source, dest);
    if (outcome != LineOutcome::RecordWritten) return end(outcome);
  }
}

// The records built on several threads; a line too long for a piece leaves the rest of the
// source, from that line on, to the line loop.
int ConvertInPieces(RunState& run, PieceConverter& pieces, SourceFile& bytes, LineReader& source,
                    RecordFile& dest) {
  const PiecesEnd end = pieces.Convert(run, bytes, dest);
  if (!end.left_to_lines) return EndRun(run, end.read_error, dest, end.outcome);
  bytes.GiveBack(end.unread);
  return ConvertAll(run, source, dest);
}

}  // namespace

int RunJustbin(int argc, char** argv) {
  if (!PrepareProcess()) return kExitFailed;
  if (argc < 4) {
    // The usage screen as ever, then what is missing: a script whose variable came out empty
    // must not carry on as if records were written.
    char path[PATH_MAX];
    WriteUsageScreen(ProgramPath(argc > 0 ? argv[0] : nullptr, path));
    constexpr std::string_view kWords[] = {"SOURCE", "SOURCE", "DEST", "WIDTH"};
    ReportMissingWord(kWords[argc > 0 ? argc : 0]);
    return kExitFailed;
  }

  RunState run;
  run.SourceName = argv[1];
  run.DestName = argv[2];
  const auto width = ParseWidthWord(argv[3]);
  if (!width) {
    ReportWidthRefused(argv[3]);
    if (LooksLikeShellExpandedHex(argv[3])) ReportQuoteHexWidth();
    return kExitFailed;
  }
  run.Taille = *width;
  run.EchoLines = argc > 4 && IsEchoSwitch(argv[4]);
  if (argc > 4 && !run.EchoLines) ReportNotEchoSwitch(argv[4]);
  if (argc > 5) ReportIgnoredWords(static_cast<std::uint64_t>(argc - 5));

  const Opening source_file = OpenSource(run.SourceName);
  if (source_file.fd < 0) {
    if (PendingEndingSignal() != 0) return EndOnEndingSignal(true);
    WriteNotFoundLine(run.SourceName);
    ReportFileError("open", run.SourceName, source_file.error);
    return kExitFailed;
  }
  WriteConvertingLine(run.SourceName, run.DestName, run.Taille);

  // Every block the conversion needs is taken before the record file is created or emptied.
  SourceFile source_bytes(source_file.fd);
  LineReader source(source_bytes);
  RecordFile dest(std::size_t{run.Taille} + 1);
  if (!source.has_memory() || !dest.has_memory()) {
    ReportOutOfMemory(run.DestName);
    close(source_file.fd);
    return kExitFailed;
  }
  // The records of a file are built on several threads, when their blocks and threads can be
  // had. The echo keeps to the line loop, so that each line is shown just before its record is
  // stored, and so does a pipe or a terminal: a line there that ends the run must end it at
  // once, not when the next read returns.
  const bool in_pieces = !run.EchoLines && source_file.regular_file;
  PieceConverter pieces(run.Taille, in_pieces ? BuilderCount() : 0);

  const DestOpening dest_file = CreateDest(run.DestName, run.SourceName, source_file.fd);
  if (dest_file.same_as_source) {
    ReportSameFile(run.DestName, run.SourceName);
    return kExitFailed;
  }
  if (dest_file.fd < 0) {
    if (PendingEndingSignal() != 0) return EndOnEndingSignal(true);
    ReportFileError("create", run.DestName, dest_file.error);
    return kExitFailed;
  }
  dest.Attach(dest_file.fd);
  const int status = pieces.ready() ? ConvertInPieces(run, pieces, source_bytes, source, dest)
                                    : ConvertAll(run, source, dest);
  close(source_file.fd);
  return status;
}

}  // namespace justbin
