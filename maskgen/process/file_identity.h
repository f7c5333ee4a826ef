// Which file a name led to, told by its device and inode, so that a file read is never the one
// replaced.
#pragma once

#include <sys/types.h>

namespace maskgen {

struct FileIdentity {
  bool known = false;  // false: no file, or none known, which matches nothing
  dev_t device = 0;
  ino_t inode = 0;
};

}  // namespace maskgen
