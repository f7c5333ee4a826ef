// Which file a name led to, told by its device and inode, so that a file read is never the one
// replaced; and, where inode numbers say nothing, by the directory's own entries.
#pragma once

#include <sys/types.h>

#include <string>

namespace maskgen {

struct FileIdentity {
  bool known = false;  // false: no file, or none known, which matches nothing
  dev_t device = 0;
  ino_t inode = 0;
  // The name the file was opened by: on FAT and exFAT through FUSE, and on other mounts that
  // number a file by the spelling of its name, another spelling has another inode number.
  std::string name;
};

// True when `name` and `other`, names of existing files, lead to one file on a file system
// that folds ASCII letter case, whatever their inode numbers say. With every symbolic link,
// "." and ".." resolved, their last components and the directories holding them must be
// alike up to letter case (a directory told by its device and inode, or by the same rule one
// level up), and the directory must not hold both spellings as two entries of its own: on a
// file system that keeps case apart, two spellings that both exist are two entries. A
// directory that cannot be read cannot show two entries.
bool SpellingsOfOneFile(const std::string& name, const std::string& other);

}  // namespace maskgen
