/*
 * Composes the messages of a run, nearly all as a chain of Add calls on a TextOut bound to
 * standard output or standard error, which ends with Send. The functions share nothing but two
 * constants and need no order among themselves. What Send returns is dropped everywhere except in
 * WriteEchoLine, which passes it on to its caller.
 */
#include "justbin/messages.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace justbin {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kNameField = 12;  // names in the converting line are right-aligned in it

}  // namespace

void WriteUsageScreen(std::string_view program_path) {
  // A \x escape takes in every hexadecimal digit after it. The UTF-8 bytes here end properly
  // because an r or a space follows; before a letter from a to f or a digit the literal would have
  // to be split.
  TextOut(STDOUT_FILENO)
      .Add("\r\n")
      .Add(program_path)
      .Add(
          " Source Dest Taille [/E]\r\n"
          "\r\n"
          "   Source => Nom Fichier Source (format ASCII)\r\n"
          "   Dest   => Nom Fichier Destination (format BIN)\r\n"
          "   Taille => Taille de Justification\r\n"
          "   /E     => Echo Line On Screen\r\n"
          "\r\n"
          "Attention, les cas suivant ne sont pas op\xC3\xA9rationnels\r\n"
          "   \xE2\x88\x99 les lignes feront Taille+1 de long a cause du 0 final !!!\r\n"
          "   \xE2\x88\x99 une taille de justification < longueur maximum d'une ligne\r\n"
          "\r\n")
      .Send();
}

void WriteNotFoundLine(std::string_view source_name) {
  TextOut(STDOUT_FILENO).Add("File \"").Add(source_name).Add("\" Not Found!").Add(kLineEnd).Send();
}

void WriteConvertingLine(std::string_view source_name, std::string_view dest_name,
                         std::uint8_t width) {
  // The width is an 8-bit type, which C++ also uses for characters; widened to 64 bits, 60 goes
  // out as a number like the line numbers do.
  TextOut(STDOUT_FILENO)
      .Add("Converting: ")
      .AddRightAligned(source_name, kNameField)
      .Add("   ->  ")
      .AddRightAligned(dest_name, kNameField)
      .Add("   (")
      .Add(std::uint64_t{width})
      .Add(")")
      .Add(kLineEnd)
      .Send();
}

EchoResult WriteEchoLine(std::uint64_t line_number, std::string_view text) {
  // Named, unlike the temporaries elsewhere, because error() is asked of the same object after
  // Send.
  TextOut out(STDOUT_FILENO);
  const ConsoleResult result = out.Add(line_number).Add(": ").Add(text).Add(kLineEnd).Send();
  return {result, out.error()};
}

void WriteLineTooLongLine(std::uint64_t line_number, std::uint8_t width) {
  TextOut(STDOUT_FILENO)
      .Add("Error in line ")
      .Add(line_number)
      .Add(" (length>")
      .Add(std::uint64_t{width})
      .Add(") so Exiting!")
      .Add(kLineEnd)
      .Send();
}

void ReportMissingWord(std::string_view word) {
  TextOut(STDERR_FILENO)
      .Add("justbin: missing ")
      .Add(word)
      .Add(" (justbin --help for help)\n")
      .Send();
}

void ReportWidthRefused(std::string_view word) {
  TextOut(STDERR_FILENO)
      .Add("justbin: the width \"")
      .Add(word)
      .Add("\" is not a whole number from 0 to 255\n")
      .Send();
}

// Unquoted, $3C is the shell's third positional parameter, normally empty, followed by a plain C.
void ReportQuoteHexWidth() {
  WriteDiagnostic(
      "justbin: for a hexadecimal width, quote it: '$3C' (the shell turns an unquoted $3C "
      "into C)\n");
}

void ReportNotEchoSwitch(std::string_view word) {
  TextOut(STDERR_FILENO)
      .Add("justbin: the fourth word \"")
      .Add(word)
      .Add("\" is not /E, so no line is echoed; only /E (or /e) echoes\n")
      .Send();
}

// Zero is not filtered out here as it is in ReportCutLines: a count of 0 would be announced as "0
// more words".
void ReportIgnoredWords(std::uint64_t count) {
  TextOut(STDERR_FILENO)
      .Add("justbin: ")
      .Add(count)
      .Add(count == 1 ? " more word" : " more words")
      .Add(" ignored: justbin takes SOURCE DEST WIDTH [/E], one text a run\n")
      .Send();
}

// `action` completes "cannot ...", so it has to be a bare verb. The error number comes as an
// argument, so calls made since the failure cannot change it as they could errno.
void ReportFileError(std::string_view action, std::string_view file_name, int error) {
  TextOut(STDERR_FILENO)
      .Add("justbin: cannot ")
      .Add(action)
      .Add(" \"")
      .Add(file_name)
      .Add("\": ")
      .Add(std::strerror(error))
      .Add("\n")
      .Send();
}

// The destination comes first here, the reverse of WriteConvertingLine; both are string views, so
// swapped arguments would still compile.
void ReportSameFile(std::string_view dest_name, std::string_view source_name) {
  TextOut(STDERR_FILENO)
      .Add("justbin: \"")
      .Add(dest_name)
      .Add("\" is the same file as \"")
      .Add(source_name)
      .Add("\"; it is left as it is\n")
      .Send();
}

void ReportOutOfMemory(std::string_view dest_name) {
  TextOut(STDERR_FILENO)
      .Add("justbin: out of memory; \"")
      .Add(dest_name)
      .Add("\" is left as it is\n")
      .Send();
}

void ReportLineLength(std::uint64_t line_number, std::uint64_t length, std::uint8_t width) {
  TextOut(STDERR_FILENO)
      .Add("justbin: line ")
      .Add(line_number)
      .Add(" has ")
      .Add(length)
      .Add(" characters without its trailing spaces; the width is ")
      .Add(std::uint64_t{width})
      .Add("\n")
      .Send();
}

// With no cut lines nothing is written, so no check is needed before the call.
void ReportCutLines(const CutLines& cut) {
  if (cut.count == 0) return;
  TextOut out(STDERR_FILENO);
  out.Add("justbin: ").Add(cut.count);
  out.Add(cut.count == 1 ? " line is" : " lines are");
  out.Add(" longer than the width once each TAB is 8 spaces; ");
  out.Add(cut.count == 1 ? "its record holds only its start: line "
                         : "their records hold only their start: lines ");
  // `count` covers all cut lines, but `first` is read only up to kNamed entries, which bounds the
  // loop.
  const std::uint64_t named = std::min<std::uint64_t>(cut.count, CutLines::kNamed);
  for (std::uint64_t i = 0; i < named; ++i) {
    if (i > 0) out.Add(", ");
    out.Add(cut.first[i]);
  }
  // Exactly kNamed lines are listed in full, without the dots.
  if (cut.count > named) out.Add(", ...");
  out.Add("\n").Send();
}

void ReportStandardOutputLost(int error) {
  TextOut(STDERR_FILENO)
      .Add("justbin: cannot write to standard output: ")
      .Add(std::strerror(error))
      .Add("\n")
      .Send();
}

}  // namespace justbin
