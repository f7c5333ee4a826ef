#include "maskgen/process/file_identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string_view>

namespace maskgen {
namespace {

// FAT and exFAT compare names with ASCII letters folded; other letters are left alone here.
char FoldAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool AlikeUpToCase(std::string_view one, std::string_view other) {
  return one.size() == other.size() &&
         std::equal(one.begin(), one.end(), other.begin(),
                    [](char a, char b) { return FoldAscii(a) == FoldAscii(b); });
}

// The name with every link, "." and ".." resolved, from the root; empty when it leads nowhere.
std::string ResolvedPath(const std::string& name) {
  char resolved[PATH_MAX];
  if (realpath(name.c_str(), resolved) == nullptr) return {};
  return resolved;
}

// Whether the directory lists both spellings, read from its entries themselves.
bool HoldsBothSpellings(const std::string& directory, std::string_view one,
                        std::string_view other) {
  if (one == other) return false;
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool found_one = false;
  bool found_other = false;
  alignas(dirent64) char entries[8192];
  ssize_t got = 0;
  while (!(found_one && found_other) && (got = getdents64(fd, entries, sizeof entries)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      const std::string_view entry_name = entry->d_name;
      found_one = found_one || entry_name == one;
      found_other = found_other || entry_name == other;
      at += entry->d_reclen;
    }
  }
  close(fd);
  return found_one && found_other;
}

bool SameDeviceAndInode(const std::string& one, const std::string& other) {
  struct stat a;
  struct stat b;
  return stat(one.c_str(), &a) == 0 && stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Two resolved directories are one when the system says so, or when they are alike up to
// letter case component by component and no directory on the way holds both spellings of its
// component: from the root down, each directory above is then one already.
bool OneDirectory(const std::string& one, const std::string& other) {
  if (one == other || SameDeviceAndInode(one, other)) return true;
  if (!AlikeUpToCase(one, other)) return false;
  for (std::size_t start = 1; start < one.size();) {
    const std::size_t end = std::min(one.find('/', start), one.size());
    const std::string_view one_part = std::string_view(one).substr(start, end - start);
    const std::string_view other_part = std::string_view(other).substr(start, end - start);
    if (one_part != other_part && HoldsBothSpellings(one.substr(0, start), one_part, other_part)) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

struct PathParts {
  std::string directory;
  std::string_view last;
};

PathParts Split(const std::string& resolved) {
  const std::size_t slash = resolved.rfind('/');
  return {slash == 0 ? "/" : resolved.substr(0, slash),
          std::string_view(resolved).substr(slash + 1)};
}

}  // namespace

bool SpellingsOfOneFile(const std::string& name, const std::string& other) {
  const std::string one_path = ResolvedPath(name);
  const std::string other_path = ResolvedPath(other);
  if (one_path.empty() || other_path.empty()) return false;
  const PathParts one_parts = Split(one_path);
  const PathParts other_parts = Split(other_path);
  return AlikeUpToCase(one_parts.last, other_parts.last) &&
         OneDirectory(one_parts.directory, other_parts.directory) &&
         !HoldsBothSpellings(one_parts.directory, one_parts.last, other_parts.last);
}

}  // namespace maskgen
