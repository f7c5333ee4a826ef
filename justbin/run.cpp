#include "justbin/run.h"

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <string_view>

#include "justbin/console.h"
#include "justbin/convert_line.h"
#include "justbin/line_reader.h"
#include "justbin/messages.h"
#include "justbin/process_setup.h"
#include "justbin/record_file.h"
#include "justbin/source_file.h"
#include "justbin/stop_signals.h"
#include "justbin/width_word.h"

namespace justbin {
namespace {

// The program file's full path, as the system knows it.
std::string ProgramPath(const char* word0) {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof path) {
    return std::string(path, static_cast<std::size_t>(length));
  }
  return word0 != nullptr ? word0 : "";
}

bool IsEchoSwitch(std::string_view word) {
  return word == "/E" || word == "/e";
}

// Every way out after the record file exists goes through here: the records still in the
// batch are stored and the file closed. A record that cannot be stored is always reported.
bool FinishDest(const RunState& run, RecordFile& dest) {
  if (dest.Close()) return true;
  WriteDiagnostic(FileErrorMessage("write", run.DestName, dest.error()));
  return false;
}

int EndOnStopSignal(const RunState& run, RecordFile* dest) {
  const bool stored = dest == nullptr || FinishDest(run, *dest);
  const int signal_number = PendingStopSignal();
  if (signal_number != SIGINT) EndBySignal(signal_number);
  WriteToConsole(kBreakLine);
  return stored ? kExitBreak : kExitFailed;
}

int ConvertAll(RunState& run, LineReader& source, RecordFile& dest) {
  while (true) {
    if (PendingStopSignal() != 0) return EndOnStopSignal(run, &dest);
    if (source.SourceAtEnd()) {
      if (source.stopped()) return EndOnStopSignal(run, &dest);
      if (source.read_error() != 0) {
        WriteDiagnostic(FileErrorMessage("read", run.SourceName, source.read_error()));
        FinishDest(run, dest);
        return kExitFailed;
      }
      return FinishDest(run, dest) ? kExitDone : kExitFailed;
    }
    switch (ConvertLine(run, source, dest)) {
      case LineOutcome::RecordWritten:
        break;
      case LineOutcome::LineTooLong:
        WriteToConsole(LineTooLongLine(run.LineCount + 1, run.Taille));
        FinishDest(run, dest);
        return kExitFailed;
      case LineOutcome::WidthZero:
        WriteToConsole(kNoJustificationLine);
        FinishDest(run, dest);
        return kExitFailed;
      case LineOutcome::ReadFailed:
        WriteDiagnostic(FileErrorMessage("read", run.SourceName, source.read_error()));
        FinishDest(run, dest);
        return kExitFailed;
      case LineOutcome::WriteFailed:
        FinishDest(run, dest);
        return kExitFailed;
      case LineOutcome::Stopped:
        return EndOnStopSignal(run, &dest);
    }
  }
}

}  // namespace

int RunJustbin(int argc, char** argv) {
  if (!PrepareProcess()) return kExitFailed;
  if (argc < 4) {
    WriteToConsole(UsageScreen(ProgramPath(argc > 0 ? argv[0] : nullptr)));
    return kExitDone;
  }

  RunState run;
  run.SourceName = argv[1];
  run.DestName = argv[2];
  const auto width = ParseWidthWord(argv[3]);
  if (!width) {
    WriteDiagnostic(WidthRefusedMessage(argv[3]));
    return kExitFailed;
  }
  run.Taille = *width;
  run.EchoLines = argc > 4 && IsEchoSwitch(argv[4]);

  const Opening source_file = OpenSource(run.SourceName);
  if (source_file.fd < 0) {
    if (PendingStopSignal() != 0) return EndOnStopSignal(run, nullptr);
    WriteToConsole(NotFoundLine(run.SourceName));
    WriteDiagnostic(FileErrorMessage("open", run.SourceName, source_file.error));
    return kExitFailed;
  }

  WriteToConsole(ConvertingLine(run.SourceName, run.DestName, run.Taille));
  const DestOpening dest_file = CreateDest(run.DestName, source_file.fd);
  if (dest_file.same_as_source) {
    WriteDiagnostic(SameFileMessage(run.DestName, run.SourceName));
    return kExitFailed;
  }
  if (dest_file.fd < 0) {
    if (PendingStopSignal() != 0) return EndOnStopSignal(run, nullptr);
    WriteDiagnostic(FileErrorMessage("create", run.DestName, dest_file.error));
    return kExitFailed;
  }

  SourceFile source_bytes(source_file.fd);
  LineReader source(source_bytes);
  RecordFile dest(dest_file.fd, std::size_t{run.Taille} + 1);
  const int status = ConvertAll(run, source, dest);
  close(source_file.fd);
  return status;
}

}  // namespace justbin
