// Which TERM values get the terminal picture: names the terminal database describes, looked up
// in the directories curses searches, in both layouts of an entry's path, whose description
// gives at least 8 colours and cursor addressing; never "dumb", an empty name, or one that would
// reach outside the database. The descriptions are read in both layouts of their numbers, and
// bytes that are no description read as nothing.
#include "maskgen/screen/terminal_type.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"
#include "support/terminal_entry.h"

namespace maskgen {
namespace {

using test_support::TempDir;
using test_support::WriteFile;

// Sets an environment variable for one scope and puts its old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

void AddEntry(const std::string& directory, const std::string& sub, const std::string& name,
              const std::string& bytes = test_support::CompiledTerminalEntry({})) {
  std::filesystem::create_directories(directory + "/" + sub);
  WriteFile(directory + "/" + sub + "/" + name, bytes);
}

TEST(TerminalTypeTest, KnownNamesAreThoseOfTheDatabase) {
  TempDir dir;
  const std::string own = dir / "own";      // TERMINFO
  const std::string home = dir / "home";    // HOME, with .terminfo in it
  const std::string first = dir / "first";  // the elements of TERMINFO_DIRS
  const std::string second = dir / "second";
  AddEntry(own, "m", "mine");
  AddEntry(home + "/.terminfo", "h", "homemade");
  AddEntry(first, "f", "firstterm");
  AddEntry(second, "73", "secondterm");  // the hexadecimal layout: 's' is 73h
  AddEntry(own, "d", "dumb");
  std::filesystem::create_directories(own + "/n/not-an-entry");  // a directory is no entry
  AddEntry(own, "t", "text", "compiled entry");                  // a file that is no entry
  // A first entry that does not read leaves the search to the next directory, as in curses.
  AddEntry(own, "l", "later", "not an entry");
  AddEntry(first, "l", "later");
  test_support::TerminalEntry mono;
  mono.colours = -1;
  AddEntry(own, "m", "mono", test_support::CompiledTerminalEntry(mono));
  ScopedEnv terminfo("TERMINFO", own);
  ScopedEnv home_env("HOME", home);
  ScopedEnv dirs("TERMINFO_DIRS", first + "::" + second);

  struct Case {
    const char* term;
    bool known;
    bool shows_picture;
  };
  const Case kCases[] = {
      {"mine", true, true},
      {"homemade", true, true},
      {"firstterm", true, true},
      {"secondterm", true, true},
      {"no-such-terminal", false, false},
      {"not-an-entry", false, false},
      {"dumb", true, false},
      {"text", false, false},
      {"later", true, true},
      {"mono", true, false},
      {"", false, false},
      {"../m/mine", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.term);
    EXPECT_EQ(TerminalTypeKnown(c.term), c.known);
    EXPECT_EQ(TerminalCanShowPicture(c.term), c.shows_picture);
  }
  EXPECT_FALSE(TerminalCanShowPicture(nullptr)) << "TERM not set";
}

// The system's own directories are searched too, with or without the variables.
TEST(TerminalTypeTest, TheSystemDatabaseIsSearched) {
  const char* system_entries[] = {"/etc/terminfo/x/xterm", "/lib/terminfo/x/xterm",
                                  "/usr/share/terminfo/x/xterm"};
  bool any = false;
  for (const char* entry : system_entries) any = any || std::filesystem::is_regular_file(entry);
  if (!any) GTEST_SKIP() << "no xterm entry in the system's terminal database";
  TempDir dir;
  ScopedEnv terminfo("TERMINFO", dir.path());
  ScopedEnv home("HOME", std::nullopt);
  for (const char* dirs : {"", "/nonexistent"}) {
    SCOPED_TRACE(std::string("TERMINFO_DIRS=") + dirs);
    ScopedEnv terminfo_dirs("TERMINFO_DIRS", std::string(dirs));
    EXPECT_TRUE(TerminalCanShowPicture("xterm"));
  }
}

TEST(TerminalTypeTest, DescriptionsGiveTheirColoursAndCursorAddressing) {
  using test_support::TerminalEntry;
  struct Case {
    const char* name;
    TerminalEntry entry;
    TerminalCapabilities want;
  };
  auto entry = [](int colours, bool cursor_address, bool wide = false) {
    TerminalEntry e;
    e.colours = colours;
    e.cursor_address = cursor_address;
    e.wide_numbers = wide;
    return e;
  };
  TerminalEntry few_numbers = entry(256, true);
  few_numbers.number_count = 13;  // ends just before max_colors
  TerminalEntry few_strings = entry(256, true);
  few_strings.string_count = 10;  // ends just before cursor_address
  TerminalEntry even_names = entry(8, true);
  even_names.names = "odd";  // 4 bytes of names and 1 boolean: a pad byte follows
  TerminalEntry no_names = entry(8, true);
  no_names.names = "";
  const Case kCases[] = {
      {"256 colours", entry(256, true), {256, true}},
      {"8 colours", entry(8, true), {8, true}},
      {"7 colours", entry(7, true), {7, true}},
      {"no cursor addressing", entry(256, false), {256, false}},
      {"colours absent", entry(-1, true), {0, true}},
      {"colours cancelled", entry(-2, true), {0, true}},
      {"32-bit numbers", entry(0x1000000, true, true), {0x1000000, true}},
      {"32-bit numbers, colours absent", entry(-1, true, true), {0, true}},
      {"too few numbers for max_colors", few_numbers, {0, true}},
      {"too few strings for cursor_address", few_strings, {256, false}},
      {"a pad byte before the numbers", even_names, {8, true}},
      {"an empty name", no_names, {8, true}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = test_support::CompiledTerminalEntry(c.entry);
    const auto read =
        ReadTerminalDescription(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, c.want);
  }
}

TEST(TerminalTypeTest, BytesThatAreNoDescriptionReadAsNothing) {
  const std::string whole = test_support::CompiledTerminalEntry({});
  auto read = [](const std::string& bytes) {
    return ReadTerminalDescription(reinterpret_cast<const unsigned char*>(bytes.data()),
                                   bytes.size());
  };
  ASSERT_TRUE(read(whole).has_value());
  // Cut anywhere, the string table or an earlier section runs past the end.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
    EXPECT_FALSE(read(whole.substr(0, size)).has_value());
  }
  std::string other_magic = whole;
  other_magic[0] = 0x1b;  // 01033
  EXPECT_FALSE(read(other_magic).has_value());
  for (const int field : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE("negative count in header field " + std::to_string(field));
    std::string negative = whole;
    negative[2 * field + 1] = static_cast<char>(0x80);
    EXPECT_FALSE(read(negative).has_value());
  }
  // A cursor_address offset at the table's end or beyond it names no string.
  std::string past_table = whole;
  const std::size_t table_size = 17;  // "\e[%i%p1%d;%p2%dH" and its NUL
  const std::size_t offset_at = whole.size() - table_size - 2 * 2;  // string 10 of 12
  past_table[offset_at] = static_cast<char>(table_size);
  ASSERT_TRUE(read(past_table).has_value());
  EXPECT_FALSE(read(past_table)->cursor_address);
}

// The system's own descriptions, where it has them: what ncurses compiled, in both layouts.
TEST(TerminalTypeTest, TheSystemsTerminalsWithoutColoursGetNoPicture) {
  struct Case {
    const char* term;
    bool shows_picture;
  };
  const Case kCases[] = {
      {"xterm-256color", true},  // 32-bit numbers in ncurses 6
      {"xterm", true},           // 8 colours
      {"linux", true},          {"vt100", false}, {"vt52", false}, {"xterm-mono", false},
  };
  TempDir dir;
  ScopedEnv terminfo("TERMINFO", dir.path());
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv terminfo_dirs("TERMINFO_DIRS", std::nullopt);
  int found = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.term);
    if (!TerminalTypeKnown(c.term)) continue;
    ++found;
    EXPECT_EQ(TerminalCanShowPicture(c.term), c.shows_picture);
  }
  if (found == 0) GTEST_SKIP() << "none of these terminals is in the system's database";
}

}  // namespace
}  // namespace maskgen
