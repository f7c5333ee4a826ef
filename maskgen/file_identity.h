// Which file a name ended at when it was opened: its device and inode, as the kernel tells
// them. Two names are the same file when both are known and both numbers agree.
#pragma once

#include <sys/types.h>

namespace maskgen {

struct FileIdentity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};

}  // namespace maskgen
