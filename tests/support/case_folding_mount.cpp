/*
 * Formats small FAT and exFAT images, serves each through a FUSE server run as a child process,
 * and hands tests the directory it is mounted on. CaseFoldingMountsPossible comes first and turns
 * a missing right or tool into a skip or a failure; OnEachCaseFoldingMount then builds both mounts
 * and runs the test body on one after the other. Building a CaseFoldingMount enters the process's
 * own mount namespace, makes the image, attaches a loop device for exFAT, starts the server and
 * polls until the mount shows. Unmount undoes whatever part of that was reached, after a failed
 * start as well as on destruction.
 */
#include "support/case_folding_mount.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace test_support {
namespace {

constexpr auto kMountWait = std::chrono::seconds(10);
// 16 << 20 is 16777216 bytes, 16 MiB.
constexpr off_t kImageBytes = off_t{16} << 20;

// Marks the current test skipped; its caller returns.
void Skip(const std::string& why) {
  // GTEST_SKIP holds a return without a value, so it can only stand in a void function; the bool
  // functions below call this helper and return by themselves.
  GTEST_SKIP() << why;
}

bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

// The tools live in sbin, which a user's PATH may leave out.
std::string FindTool(const std::string& name) {
  std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/bin:/bin";
  // Without a further colon, npos is clamped to the size: "/a:/b" gives the entries 0 to 2 and 3
  // to 5, then start is 6 and the loop ends. Empty entries fail end > start and are passed over.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    const std::string candidate = path.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

struct Tools {
  const char* server;
  const char* make;
};

Tools ToolsOf(FoldingFileSystem kind) {
  return kind == FoldingFileSystem::Fat ? Tools{"fusefat", "mkfs.fat"}
                                        : Tools{"mount.exfat-fuse", "mkfs.exfat"};
}

// Once per test process: a mount namespace of its own, whose mounts never reach the system's.
bool EnterOwnMountNamespace(std::string& failure) {
  // -1 until the first call, then 0 or 1 for good: a failed attempt is not repeated, and its
  // reason is handed to every later caller.
  static int entered = -1;
  static std::string why;
  if (entered < 0) {
    // The new namespace starts with copies of the existing mounts, and a copy of a shared mount
    // still passes new mounts back. The recursive MS_PRIVATE cuts that tie, so it has to come
    // before anything is mounted.
    entered = unshare(CLONE_NEWNS) == 0 &&
              mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!entered) why = std::string("a mount namespace of its own: ") + std::strerror(errno);
  }
  failure = why;
  return entered == 1;
}

// A loop device over `image` that clears itself once the last holder closes it; -1 on failure.
int AttachLoop(const std::string& image, std::string& device, std::string& failure) {
  const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  const int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
  int attached = -1;
  // LOOP_CTL_GET_FREE names a free device without reserving it, so another process can configure
  // it first; each further attempt asks for a new number.
  for (int attempt = 0; attempt < 20 && control >= 0 && backing >= 0 && attached < 0; ++attempt) {
    const int number = ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) break;
    device = "/dev/loop" + std::to_string(number);
    // Major 7 is the loop driver. The node is made by hand where /dev does not show it; if that
    // fails, the open below fails too and the attempt is spent.
    if (access(device.c_str(), F_OK) != 0) {
      mknod(device.c_str(), S_IFBLK | 0600, makedev(7, static_cast<unsigned>(number)));
    }
    const int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    loop_config config{};
    config.fd = static_cast<__u32>(backing);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
      attached = fd;
    } else {
      close(fd);  // another test took it meanwhile
    }
  }
  if (attached < 0) failure = std::string("no loop device: ") + std::strerror(errno);
  // A configured loop device keeps its own reference to the image, so this descriptor can go. The
  // attached one must stay open, since autoclear would release the device with its last holder.
  if (backing >= 0) close(backing);
  if (control >= 0) close(control);
  return attached;
}

// The server in the foreground, its output in `log`, killed when the test process dies.
pid_t StartServer(const std::vector<std::string>& argv, const std::string& log) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A parent that died between fork and prctl would never trigger the death signal; the changed
  // parent pid gives that away, and the child leaves.
  if (getppid() != parent) _exit(127);
  const int null_fd = open("/dev/null", O_RDONLY);
  const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(null_fd, 0);
  dup2(log_fd, 1);
  dup2(log_fd, 2);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // execv does not search PATH, so argv[0] has to be the full path that FindTool gives. If it
  // fails, the child exits and Mount sees a server that ended.
  execv(args[0], args.data());
  _exit(127);
}

dev_t DeviceOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

}  // namespace

bool CaseFoldingMountsPossible() {
  if (geteuid() != 0) {
    Skip("needs root, to mount FAT and exFAT through FUSE");
    return false;
  }
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    Skip("no /dev/fuse here: FAT and exFAT cannot be mounted through FUSE");
    return false;
  }
  std::string missing;
  for (const auto kind : {FoldingFileSystem::Fat, FoldingFileSystem::ExFat}) {
    for (const char* tool : {ToolsOf(kind).server, ToolsOf(kind).make}) {
      // Every missing tool is gathered before reporting, so one message can read "fusefat,
      // mkfs.fat".
      if (FindTool(tool).empty()) missing += std::string(missing.empty() ? "" : ", ") + tool;
    }
  }
  if (missing.empty()) return true;
  const std::string what =
      "not installed: " + missing + " (packages fusefat, exfat-fuse, dosfstools, exfatprogs)";
  if (UnderCi()) {
    ADD_FAILURE() << what << ", and CI is set: the mounts are expected there";
  } else {
    Skip(what);
  }
  return false;
}

void MarkMountFailed(const std::string& why) {
  if (UnderCi()) {
    ADD_FAILURE() << why << ", and CI is set: the mount is expected to work there";
  } else {
    Skip(why);
  }
}

void OnEachCaseFoldingMount(const std::function<void(const std::string& mount_point)>& run) {
  if (!CaseFoldingMountsPossible()) return;
  // Declared before the mounts and so destroyed after them: both are unmounted before the
  // directory that holds them is removed.
  const TempDir work;
  const CaseFoldingMount fat(FoldingFileSystem::Fat, work.path());
  const CaseFoldingMount exfat(FoldingFileSystem::ExFat, work.path());
  for (const CaseFoldingMount* mount : {&fat, &exfat}) {
    if (!mount->mounted()) return MarkMountFailed(mount->failure());
  }
  {
    SCOPED_TRACE("FAT through fusefat");
    run(fat.path());
  }
  {
    SCOPED_TRACE("exFAT through exfat-fuse");
    run(exfat.path());
  }
}

CaseFoldingMount::CaseFoldingMount(FoldingFileSystem kind, const std::string& work_dir) {
  mounted_ = Mount(kind, work_dir);
  // A failed Mount can leave a running server or an open loop device behind; mounted_ is false
  // here, so only those are cleaned up.
  if (!mounted_) Unmount();
}

CaseFoldingMount::~CaseFoldingMount() {
  Unmount();
}

bool CaseFoldingMount::Mount(FoldingFileSystem kind, const std::string& work_dir) {
  const Tools tools = ToolsOf(kind);
  const std::string label = kind == FoldingFileSystem::Fat ? "fat" : "exfat";
  const std::string image = work_dir + "/" + label + ".img";
  mount_point_ = work_dir + "/" + label;
  if (!EnterOwnMountNamespace(failure_)) return false;
  // truncate resizes only a file that exists, so an empty one is written first; the bytes it gains
  // read as zeros.
  WriteFile(image, "");
  if (mkdir(mount_point_.c_str(), 0755) != 0 || truncate(image.c_str(), kImageBytes) != 0) {
    failure_ = "cannot make " + image + " and " + mount_point_ + ": " + std::strerror(errno);
    return false;
  }
  const ProgramRun made = RunProgram({FindTool(tools.make), image});
  if (made.exit_status != 0) {
    failure_ = std::string(tools.make) + " failed: " + made.out + made.err;
    return false;
  }
  std::vector<std::string> argv;
  if (kind == FoldingFileSystem::Fat) {
    argv = {FindTool(tools.server), "-f", "-o", "rw+", image, mount_point_};
  } else {
    // exfat-fuse mounts block devices only; -d keeps it in the foreground.
    std::string device;
    loop_fd_ = AttachLoop(image, device, failure_);
    if (loop_fd_ < 0) return false;
    argv = {FindTool(tools.server), "-d", device, mount_point_};
  }
  const std::string log = work_dir + "/" + label + ".log";
  server_ = StartServer(argv, log);
  const auto give_up = std::chrono::steady_clock::now() + kMountWait;
  // A mounted file system has a device number of its own. Until the server has mounted, the
  // directory still reports the one of work_dir.
  while (DeviceOf(mount_point_) == DeviceOf(work_dir)) {
    int status = 0;
    if (server_ < 0 || waitpid(server_, &status, WNOHANG) == server_) {
      // Either fork failed or waitpid has just reaped the server. With -1, Unmount neither waits
      // for nor kills a pid that may by now belong to another process.
      server_ = -1;
      failure_ = std::string(tools.server) + " ended without mounting: " + ReadFile(log);
      return false;
    }
    if (std::chrono::steady_clock::now() > give_up) {
      failure_ = std::string(tools.server) + " did not mount within 10 s: " + ReadFile(log);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void CaseFoldingMount::Unmount() {
  // A plain unmount fails while something on the mount is still in use; MNT_DETACH then takes it
  // out of the tree at once and completes when the last user is gone.
  if (mounted_ && umount2(mount_point_.c_str(), 0) != 0) {
    umount2(mount_point_.c_str(), MNT_DETACH);
  }
  mounted_ = false;
  if (server_ > 0) {
    // An unmounted server ends by itself; one that does not is ended.
    const auto give_up = std::chrono::steady_clock::now() + kMountWait;
    // 0 means the server still runs; its pid (now reaped) or -1 (nothing to wait for) ends the
    // loop.
    while (waitpid(server_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > give_up) {
        kill(server_, SIGKILL);
        waitpid(server_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    server_ = -1;
  }
  // Closed after the server is gone, so this can be the last holder, whose close lets autoclear
  // detach the image.
  if (loop_fd_ >= 0) close(loop_fd_);
  loop_fd_ = -1;
}

}  // namespace test_support
