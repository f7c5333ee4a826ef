// A fresh directory under the system's temporary directory, removed with all it holds when
// the test ends, plus small file helpers for the tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace test_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);  // empty when the file cannot be read
bool FileExists(const std::string& path);

// The names in a directory, sorted.
std::vector<std::string> DirectoryEntries(const std::string& path);

// How many CR LF line ends `text` holds.
std::size_t LineCount(const std::string& text);

}  // namespace test_support
