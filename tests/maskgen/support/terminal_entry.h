// Compiled terminal descriptions as the terminal database holds them (term(5)), made for the
// tests with only what the terminal picture looks at, so that a test can name a terminal with
// any number of colours, with or without cursor addressing, in either layout of the numbers.
#pragma once

#include <string>

namespace test_support {

struct TerminalEntry {
  std::string names = "test|a terminal made for a test";
  int colours = 256;  // max_colors; a negative value is written as is (-1 absent, -2 cancelled)
  bool cursor_address = true;
  bool wide_numbers = false;  // 32-bit numbers (magic 01036) instead of 16-bit ones (0432)
  int number_count = 15;      // how many numbers the entry holds; max_colors is number 13
  int string_count = 12;      // how many string offsets; cursor_address is string 10
};

// The bytes of the entry: header, names, one boolean (so that a pad byte may follow), the
// numbers (all absent but max_colors), the string offsets (all absent but cursor_address) and
// the string table.
std::string CompiledTerminalEntry(const TerminalEntry& entry);

// Writes the entry as DIR/c/NAME, c being the name's first character.
void WriteTerminalEntry(const std::string& directory, const std::string& name,
                        const TerminalEntry& entry);

}  // namespace test_support
