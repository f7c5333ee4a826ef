#include "justbin/file_identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace justbin {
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

// A resolved path's first `length` characters as a name of their own.
struct Prefix {
  char text[PATH_MAX];
  Prefix(std::string_view path, std::size_t length) {
    length = std::min(length, sizeof text - 1);
    std::memcpy(text, path.data(), length);
    text[length] = '\0';
  }
};

// Whether the directory lists both spellings, read from its entries themselves.
bool HoldsBothSpellings(const char* directory, std::string_view one, std::string_view other) {
  if (one == other) return false;
  const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

bool SameDeviceAndInode(const char* one, const char* other) {
  struct stat a;
  struct stat b;
  return stat(one, &a) == 0 && stat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Two resolved directories are one when the system says so, or when they are alike up to
// letter case component by component and no directory on the way holds both spellings of its
// component: from the root down, each directory above is then one already.
bool OneDirectory(std::string_view one, std::string_view other) {
  if (one == other) return true;
  if (SameDeviceAndInode(Prefix(one, one.size()).text, Prefix(other, other.size()).text)) {
    return true;
  }
  if (!AlikeUpToCase(one, other)) return false;
  for (std::size_t start = 1; start < one.size();) {
    const std::size_t end = std::min(one.find('/', start), one.size());
    const std::string_view one_part = one.substr(start, end - start);
    const std::string_view other_part = other.substr(start, end - start);
    if (one_part != other_part &&
        HoldsBothSpellings(Prefix(one, start).text, one_part, other_part)) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

// The directory (the root as "/") and the last component of a resolved path.
struct PathParts {
  std::string_view directory;
  std::string_view last;
};

PathParts Split(std::string_view resolved) {
  const std::size_t slash = resolved.rfind('/');
  return {resolved.substr(0, std::max<std::size_t>(slash, 1)), resolved.substr(slash + 1)};
}

}  // namespace

bool SpellingsOfOneFile(const char* name, const char* other) {
  char one_path[PATH_MAX];
  char other_path[PATH_MAX];
  if (realpath(name, one_path) == nullptr || realpath(other, other_path) == nullptr) return false;
  const PathParts one_parts = Split(one_path);
  const PathParts other_parts = Split(other_path);
  return AlikeUpToCase(one_parts.last, other_parts.last) &&
         OneDirectory(one_parts.directory, other_parts.directory) &&
         !HoldsBothSpellings(Prefix(one_parts.directory, one_parts.directory.size()).text,
                             one_parts.last, other_parts.last);
}

}  // namespace justbin
