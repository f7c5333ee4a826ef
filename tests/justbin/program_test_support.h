// Running the built justbin in a temporary directory, and the bytes its runs are checked
// against. The expected texts are written out here on their own, not taken from the program.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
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

// Lines of 15 characters with one space, converted at width 15: each record is the line as it
// is and one 00h, so the records of any run are easy to tell. With its CR LF a line is 17
// bytes, so large blocks of the text end inside a line.
inline constexpr int kNumberedWidth = 15;
inline std::string NumberedLine(int number) {
  char line[32];
  std::snprintf(line, sizeof line, "line %010d", number);
  return line;
}
inline std::string NumberedText(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += NumberedLine(i) + "\r\n";
  return text;
}
inline std::string NumberedRecords(int records) {
  std::string bytes;
  for (int i = 1; i <= records; ++i) bytes += Record(NumberedLine(i), kNumberedWidth);
  return bytes;
}

// The program `name` on the PATH, or empty.
inline std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The strace to inject errors with, or empty (with the reason in `why`) when there is none or
// it cannot trace here (a container that forbids ptrace, say).
inline std::string UsableStrace(std::string& why) {
  const std::string strace = FindProgram("strace");
  if (strace.empty()) {
    why = "strace is not installed (scripts/install-deps test)";
    return "";
  }
  const auto probe = test_support::RunProgram({strace, "-f", "-qq", "-o", "/dev/null", "true"});
  if (probe.exit_status != 0) {
    why = "strace cannot trace here: " + probe.err;
    return "";
  }
  return strace;
}

// The environment entry that turns the sanitizer's leak check off, which cannot work under a
// tracer or a memory limit; the other options stay as the test run has them.
inline std::string AsanOptionsWithoutLeakCheck() {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
}

}  // namespace justbin_program
