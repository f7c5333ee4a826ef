// Every text justbin writes, as bytes. Console lines (standard output) end with CR LF; the
// usage screen's two letters outside ASCII are UTF-8; names and echoed lines are copied as
// they are. Diagnostics for standard error are one line each, ended by LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace justbin {

std::string UsageScreen(std::string_view program_path);
std::string NotFoundLine(std::string_view source_name);
std::string ConvertingLine(std::string_view source_name, std::string_view dest_name,
                           std::uint8_t width);
std::string EchoLine(std::uint64_t line_number, std::string_view text);
std::string LineTooLongLine(std::uint64_t line_number, std::uint8_t width);
inline constexpr std::string_view kNoJustificationLine =
    "ASCII => BIN without Justification not implented yet!\r\n";
inline constexpr std::string_view kBreakLine = "^C\r\n";

// Diagnostics. `error` is the system's error number, shown as the system words it.
std::string WidthRefusedMessage(std::string_view word);
std::string FileErrorMessage(std::string_view action, std::string_view file_name, int error);
std::string SameFileMessage(std::string_view dest_name, std::string_view source_name);

}  // namespace justbin
