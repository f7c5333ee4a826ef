// File systems that fold letter case, each made and mounted through FUSE for one test: FAT by
// fusefat on an image file, exFAT by exfat-fuse on a loop device over one. On both, each
// spelling of a name has an inode number of its own, as on the USB sticks and SD cards they
// stand for.
//
// They are mounted in a mount namespace of the test process's own (private, so nothing
// reaches the system's), which the programs a test runs share: no other process sees them and
// parallel tests never meet. The FUSE server dies with the test process (PR_SET_PDEATHSIG)
// and the mounts go with its namespace, so nothing stays mounted even when a test crashes; the
// loop device clears itself once nothing holds it (LO_FLAGS_AUTOCLEAR).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace test_support {

enum class FoldingFileSystem { Fat, ExFat };

// Whether this machine can mount them. Not root, or no /dev/fuse: the test is skipped with a
// message. A tool missing (fusefat, exfat-fuse, mkfs.fat, mkfs.exfat: packages fusefat,
// exfat-fuse, dosfstools, exfatprogs): skipped, or failed where the CI environment variable is
// set, as those are then expected. False: the caller returns.
bool CaseFoldingMountsPossible();

// What the caller does when a mount did not come up: fails where CI is set, skips otherwise,
// with `why`.
void MarkMountFailed(const std::string& why);

// Where CaseFoldingMountsPossible, mounts FAT and exFAT under a temporary directory of their
// own and calls `run` on each mount point in turn, with a trace naming it; a mount that does
// not come up is marked as MarkMountFailed says, and nothing is run.
void OnEachCaseFoldingMount(const std::function<void(const std::string& mount_point)>& run);

class CaseFoldingMount {
 public:
  // Makes the file system in an image under `work_dir` and mounts it on a directory there.
  CaseFoldingMount(FoldingFileSystem kind, const std::string& work_dir);
  ~CaseFoldingMount();
  CaseFoldingMount(const CaseFoldingMount&) = delete;
  CaseFoldingMount& operator=(const CaseFoldingMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& path() const { return mount_point_; }  // the mount point
  const std::string& failure() const { return failure_; }   // why it is not mounted

 private:
  bool Mount(FoldingFileSystem kind, const std::string& work_dir);
  void Unmount();

  std::string mount_point_;
  std::string failure_;
  bool mounted_ = false;
  pid_t server_ = -1;  // the FUSE server, in the foreground
  int loop_fd_ = -1;   // the loop device of exFAT, held until the server has it
};

}  // namespace test_support
