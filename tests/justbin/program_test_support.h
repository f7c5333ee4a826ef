// Running the built justbin in a temporary directory, and the bytes its runs are checked
// against. The expected texts are written out here on their own, not taken from the program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace justbin_program {

// Runs justbin with `words` after the program's name, in `dir`, standard input /dev/null.
inline test_support::ProgramRun RunJustbin(const test_support::TempDir& dir,
                                           const std::vector<std::string>& words,
                                           std::vector<std::string> extra_env = {}) {
  std::vector<std::string> argv = {JUSTBIN_PATH};
  argv.insert(argv.end(), words.begin(), words.end());
  test_support::RunOptions options;
  options.working_dir = dir.path();
  options.extra_env = std::move(extra_env);
  options.time_limit_seconds = 60;
  return test_support::RunProgram(argv, options);
}

// The usage screen, its first line naming the program file by `program_path`.
inline std::string UsageScreen(const std::string& program_path) {
  return "\r\n" + program_path +
         " Source Dest Taille [/E]\r\n"
         "\r\n"
         "   Source => Nom Fichier Source (format ASCII)\r\n"
         "   Dest   => Nom Fichier Destination (format BIN)\r\n"
         "   Taille => Taille de Justification\r\n"
         "   /E     => Echo Line On Screen\r\n"
         "\r\n"
         "Attention, les cas suivant ne sont pas op\xC3\xA9rationnels\r\n"  // é in UTF-8
         "   \xE2\x88\x99 les lignes feront Taille+1 de long a cause du 0 final !!!\r\n"  // ∙
         "   \xE2\x88\x99 une taille de justification < longueur maximum d'une ligne\r\n"
         "\r\n";
}

// "Converting: ", both names right-aligned in 12 columns, the width in brackets, CR LF.
inline std::string ConvertingLine(const std::string& source, const std::string& dest, int width) {
  auto field = [](const std::string& name) {
    return std::string(name.size() < 12 ? 12 - name.size() : 0, ' ') + name;
  };
  return "Converting: " + field(source) + "   ->  " + field(dest) + "   (" + std::to_string(width) +
         ")\r\n";
}

// A record holding `text` from its first byte, filled with 00h to width + 1 bytes.
inline std::string Record(const std::string& text, int width) {
  std::string record = text;
  record.resize(static_cast<std::size_t>(width) + 1, '\0');
  return record;
}

inline std::string Zeros(std::size_t count) {
  return std::string(count, '\0');
}

// For large files: the sizes and the first byte that differs, not the whole contents.
inline testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return testing::AssertionSuccess();
  const auto differ = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  const auto at = static_cast<std::size_t>(differ.first - got.begin());
  return testing::AssertionFailure()
         << got.size() << " bytes, want " << want.size() << "; first difference at byte " << at
         << ": " << testing::PrintToString(got.substr(at, 32)) << " against "
         << testing::PrintToString(want.substr(at, 32));
}

}  // namespace justbin_program
