/*
 * Builds a compiled terminal description in memory and writes it to a file. The sections follow
 * one another in the order the format fixes, after a header that gives their sizes, with every
 * number stored low byte first.
 */
#include "terminal_entry.h"

#include <cstdint>
#include <filesystem>

#include "support/temp_dir.h"

namespace test_support {
namespace {

constexpr int kMaxColoursNumber = 13;
constexpr int kCursorAddressString = 10;
constexpr char kCursorAddress[] = "\x1b[%i%p1%d;%p2%dH";

void Put16(std::string& out, int value) {
  const auto bits = static_cast<std::uint16_t>(value);
  out += static_cast<char>(bits & 0xff);
  out += static_cast<char>(bits >> 8);
}

void Put32(std::string& out, int value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((bits >> shift) & 0xff);
}

}  // namespace

std::string CompiledTerminalEntry(const TerminalEntry& entry) {
  const std::string table = entry.cursor_address ? std::string(kCursorAddress) + '\0' : "";
  std::string out;
  Put16(out, entry.wide_numbers ? 01036 : 0432);
  // The size counts the zero byte that ends the names.
  Put16(out, static_cast<int>(entry.names.size()) + 1);
  Put16(out, 1);  // one boolean
  Put16(out, entry.number_count);
  Put16(out, entry.string_count);
  Put16(out, static_cast<int>(table.size()));
  out += entry.names;
  out += '\0';
  out += '\1';                           // the boolean
  // The header's 12 bytes are even, so the names and the boolean decide: the default 31
  // characters, their zero byte and the boolean bring the total to 45, padded to 46.
  if (out.size() % 2 != 0) out += '\0';  // the numbers start at an even offset
  for (int i = 0; i < entry.number_count; ++i) {
    // An entry with 13 numbers or fewer ends before this index, so its colours are left out.
    const int value = i == kMaxColoursNumber ? entry.colours : -1;
    if (entry.wide_numbers) {
      Put32(out, value);
    } else {
      Put16(out, value);
    }
  }
  for (int i = 0; i < entry.string_count; ++i) {
    // The table holds a single string, so its offset is 0; -1 marks the others absent.
    Put16(out, i == kCursorAddressString && entry.cursor_address ? 0 : -1);
  }
  return out + table;
}

void WriteTerminalEntry(const std::string& directory, const std::string& name,
                        const TerminalEntry& entry) {
  std::filesystem::create_directories(directory + "/" + name.substr(0, 1));
  WriteFile(directory + "/" + name.substr(0, 1) + "/" + name, CompiledTerminalEntry(entry));
}

}  // namespace test_support
