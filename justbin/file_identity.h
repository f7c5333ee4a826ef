// Whether two names lead to one file where inode numbers cannot tell: on FAT and exFAT through
// FUSE, and on other mounts that number a file by the spelling of its name, each spelling of
// one file has an inode number of its own.
#pragma once

namespace justbin {

// True when `name` and `other`, names of existing files, lead to one file on a file system
// that folds ASCII letter case. With every symbolic link, "." and ".." resolved, their last
// components and the directories holding them must be alike up to letter case (a directory
// told by its device and inode, or by the same rule one level up), and the directory must not
// hold both spellings as two entries of its own: on a file system that keeps case apart, two
// spellings that both exist are two entries. A directory that cannot be read cannot show two
// entries. Takes no memory beyond the stack.
bool SpellingsOfOneFile(const char* name, const char* other);

}  // namespace justbin
