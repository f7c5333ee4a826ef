// Which TERM values get the terminal picture: names the terminal database knows, looked up in
// the directories curses searches, in both layouts of an entry's path; never "dumb", an empty
// name, or one that would reach outside the database.
#include "maskgen/screen/terminal_type.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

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

void AddEntry(const std::string& directory, const std::string& sub, const std::string& name) {
  std::filesystem::create_directories(directory + "/" + sub);
  WriteFile(directory + "/" + sub + "/" + name, "compiled entry");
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

}  // namespace
}  // namespace maskgen
