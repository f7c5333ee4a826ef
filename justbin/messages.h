// Every text justbin writes. Console lines (standard output) end with CR LF; the usage
// screen's two letters outside ASCII are UTF-8; names and echoed lines are copied as they
// are. Lines on standard error start with "justbin: " and end with LF. None of these take
// memory, so they work when memory has run out.
#pragma once

#include <cstdint>
#include <string_view>

#include "justbin/console.h"
#include "justbin/cut_lines.h"

namespace justbin {

// Console lines.
void WriteUsageScreen(std::string_view program_path);
void WriteNotFoundLine(std::string_view source_name);
void WriteConvertingLine(std::string_view source_name, std::string_view dest_name,
                         std::uint8_t width);
struct EchoResult {
  ConsoleResult result = ConsoleResult::Written;
  int error = 0;  // the system's reason when the line was lost
};
EchoResult WriteEchoLine(std::uint64_t line_number, std::string_view text);
void WriteLineTooLongLine(std::uint64_t line_number, std::uint8_t width);
inline constexpr std::string_view kNoJustificationLine =
    "ASCII => BIN without Justification not implented yet!\r\n";
inline constexpr std::string_view kBreakLine = "^C\r\n";

// Standard error. `error` is the system's error number, shown as the system words it.
void ReportMissingWord(std::string_view word);
void ReportWidthRefused(std::string_view word);
void ReportQuoteHexWidth();
void ReportNotEchoSwitch(std::string_view word);
// Words after the fourth, which the run does not read: `count` of them.
void ReportIgnoredWords(std::uint64_t count);
void ReportFileError(std::string_view action, std::string_view file_name, int error);
void ReportSameFile(std::string_view dest_name, std::string_view source_name);
void ReportOutOfMemory(std::string_view dest_name);
void ReportLineLength(std::uint64_t line_number, std::uint64_t length, std::uint8_t width);
void ReportCutLines(const CutLines& cut);
void ReportStandardOutputLost(int error);

}  // namespace justbin
