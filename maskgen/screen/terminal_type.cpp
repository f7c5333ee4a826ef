/*
 * Decides from a terminal's type name whether it can show the picture, by finding and decoding its
 * compiled terminfo entry. TerminalCanShowPicture asks LookUpTerminal, which tries the directories
 * from SearchDirectories in order, loads each candidate with ReadEntryFile and passes the bytes to
 * ReadTerminalDescription. The first entry that decodes settles the answer; an unreadable or
 * malformed one counts as absent. Nothing is cached, so each lookup reads the environment and the
 * files anew.
 */
#include "maskgen/screen/terminal_type.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace maskgen {
namespace {

constexpr const char* kSystemDirectories[] = {"/etc/terminfo", "/lib/terminfo",
                                              "/usr/share/terminfo"};

// The order is the precedence: an entry in TERMINFO's directory hides one of the same name further
// on. A directory may appear twice, which costs only a repeated look.
std::vector<std::string> SearchDirectories() {
  std::vector<std::string> directories;
  auto add_system = [&] {
    for (const char* directory : kSystemDirectories) directories.emplace_back(directory);
  };
  if (const char* terminfo = std::getenv("TERMINFO"); terminfo != nullptr && *terminfo != '\0') {
    directories.emplace_back(terminfo);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    directories.push_back(std::string(home) + "/.terminfo");
  }
  // Only null is skipped here: a variable set but empty is one empty element, which stands for the
  // system directories.
  if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs != nullptr) {
    std::string_view rest = dirs;
    for (;;) {
      // "/a::/b" gives /a, the system directories, then /b. With no colon left, substr takes the
      // whole rest and the loop ends below.
      const std::size_t colon = rest.find(':');
      const std::string_view element = rest.substr(0, colon);
      if (element.empty()) {
        add_system();
      } else {
        directories.emplace_back(element);
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  add_system();
  return directories;
}

// The two magic numbers of a compiled description: 16-bit numbers, and 32-bit ones (which
// ncurses writes for a description with a number above 32767, such as 0x1000000 colours).
constexpr int kMagicNarrowNumbers = 0432;
constexpr int kMagicWideNumbers = 01036;
// Six 16-bit numbers: the magic, then the sizes or counts of the five sections.
constexpr std::size_t kHeaderSize = 12;
// Positions of the two capabilities in their sections, fixed by the terminfo standard order.
constexpr std::size_t kMaxColoursNumber = 13;
constexpr std::size_t kCursorAddressString = 10;
// The largest description ncurses writes is 32768 bytes; a file larger than this is no entry.
constexpr std::size_t kMaxDescriptionSize = 65536;

// The cast to int16_t keeps the sign: bytes ff ff give -1, so absent values and impossible counts
// show as negative.
std::int32_t Little16(const unsigned char* at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
}

std::int32_t Little32(const unsigned char* at) {
  return static_cast<std::int32_t>(std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) |
                                   (std::uint32_t{at[2]} << 16) | (std::uint32_t{at[3]} << 24));
}

// A regular file of at most kMaxDescriptionSize bytes, read whole; nothing otherwise.
std::optional<std::vector<unsigned char>> ReadEntryFile(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from holding up the open before fstat can turn it away; O_NOCTTY keeps
  // a terminal device from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<unsigned char>> bytes;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
      static_cast<std::size_t>(info.st_size) <= kMaxDescriptionSize) {
    // One byte above the limit, so a file that grew after fstat is seen to be too large instead of
    // being cut to fit.
    std::vector<unsigned char> read_bytes(kMaxDescriptionSize + 1);
    std::size_t size = 0;
    for (;;) {
      const ssize_t got = ::read(fd, read_bytes.data() + size, read_bytes.size() - size);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      size += static_cast<std::size_t>(got);
      if (size == read_bytes.size()) break;
    }
    if (size <= kMaxDescriptionSize) {
      read_bytes.resize(size);
      bytes = std::move(read_bytes);
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::optional<TerminalCapabilities> ReadTerminalDescription(const unsigned char* bytes,
                                                            std::size_t size) {
  if (size < kHeaderSize) return std::nullopt;
  const std::int32_t magic = Little16(bytes);
  if (magic != kMagicNarrowNumbers && magic != kMagicWideNumbers) return std::nullopt;
  const std::size_t number_size = magic == kMagicWideNumbers ? 4 : 2;
  const std::int32_t names_size = Little16(bytes + 2);
  const std::int32_t boolean_count = Little16(bytes + 4);
  const std::int32_t number_count = Little16(bytes + 6);
  const std::int32_t string_count = Little16(bytes + 8);
  const std::int32_t table_size = Little16(bytes + 10);
  if (names_size < 0 || boolean_count < 0 || number_count < 0 || string_count < 0 ||
      table_size < 0) {
    return std::nullopt;
  }
  // Each count is below 32768, so these sums cannot overflow.
  std::size_t numbers =
      kHeaderSize + static_cast<std::size_t>(names_size) + static_cast<std::size_t>(boolean_count);
  // With 20 bytes of names and 37 booleans the sum is 12 + 20 + 37 = 69, so the numbers start at
  // 70; 14 narrow ones put the string offsets at 98.
  numbers += numbers % 2;  // the numbers start at an even offset
  const std::size_t strings = numbers + static_cast<std::size_t>(number_count) * number_size;
  const std::size_t table = strings + static_cast<std::size_t>(string_count) * 2;
  // The sections lie end to end, so this one check bounds every read below. Bytes after the string
  // table are allowed and ignored.
  if (table + static_cast<std::size_t>(table_size) > size) return std::nullopt;

  TerminalCapabilities capabilities;
  // An entry may store fewer numbers than the standard has; a missing one leaves the field at its
  // default.
  if (static_cast<std::size_t>(number_count) > kMaxColoursNumber) {
    const unsigned char* at = bytes + numbers + kMaxColoursNumber * number_size;
    const std::int32_t colours = number_size == 4 ? Little32(at) : Little16(at);
    capabilities.colours = colours > 0 ? colours : 0;  // -1 absent, -2 cancelled
  }
  if (static_cast<std::size_t>(string_count) > kCursorAddressString) {
    // The string section holds offsets into the table, so a capability is present when its offset
    // falls inside it; a negative one marks it absent or cancelled.
    const std::int32_t offset = Little16(bytes + strings + kCursorAddressString * 2);
    capabilities.cursor_address = offset >= 0 && offset < table_size;
  }
  return capabilities;
}

std::optional<TerminalCapabilities> LookUpTerminal(std::string_view term) {
  // A slash would turn the name into a path leading elsewhere than the directory's own entries.
  if (term.empty() || term.find('/') != std::string_view::npos) return std::nullopt;
  const std::string name(term);
  char hex[3];
  // The unsigned cast keeps a byte from 0x80 up to two digits, which is all hex has room for.
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
  // As curses does, an entry that does not read leaves the search to the next one.
  for (const std::string& directory : SearchDirectories()) {
    // Entries are filed under their first character or its hex code: xterm is x/xterm or 78/xterm.
    for (const std::string& path :
         {directory + '/' + name[0] + '/' + name, directory + '/' + hex + '/' + name}) {
      const auto bytes = ReadEntryFile(path);
      if (!bytes) continue;
      const auto capabilities = ReadTerminalDescription(bytes->data(), bytes->size());
      if (capabilities) return capabilities;
    }
  }
  return std::nullopt;
}

bool TerminalTypeKnown(std::string_view term) {
  return LookUpTerminal(term).has_value();
}

bool TerminalCanShowPicture(const char* term) {
  // Null must be ruled out first, since a string_view cannot be made from it.
  if (term == nullptr || std::string_view(term) == "dumb") return false;
  const auto capabilities = LookUpTerminal(term);
  return capabilities && capabilities->colours >= 8 && capabilities->cursor_address;
}

}  // namespace maskgen
