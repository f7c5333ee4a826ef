#include "maskgen/replace/safe_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "maskgen/process/failure_stop.h"
#include "maskgen/process/signals.h"
#include "maskgen/process/write_whole.h"

namespace maskgen {
namespace {

// How long a temporary file of a mask's pattern must have been left unwritten before a later
// run takes it for one that a killed run left behind. A live run keeps its own locked, and
// writes it again just before it gives up the lock.
constexpr time_t kLeftTemporaryAge = 60;

// Symbolic links followed from the name before the system's own limit is assumed.
constexpr int kMostLinks = 40;

// The prefix and eight letters or digits: short enough to sit beside any name the system takes.
constexpr std::size_t kTemporaryLetters = 8;

// The stop's code for a link that is not followed: the access is refused.
constexpr int kCodeAccessDenied = 5;

// How the new file becomes the final one.
enum class Placement {
  InPlace,  // it is the final file already
  Replace,  // it is renamed over the final name
  AddName,  // the unnamed file is linked in under the final name, which nothing holds yet
};

// How the content reaches the final name. The temporary name lives in a fixed array so that
// the exit cleanup, which may run in a signal handler, only reads it.
struct ReplacementState {
  int directory_fd = -1;  // the directory of the final name
  // It as named, with its final slash (empty for the current one), for the exit cleanup's
  // line; set before a temporary file gets a name.
  std::string directory;
  std::string final_name;  // its last component
  Placement placement = Placement::InPlace;
  bool unnamed = false;           // the new file has no name yet
  bool named_from_start = false;  // it is a short-named file, locked while open
  char temporary_prefix[kLongestTemporaryPrefix + 1] = {};
  char temporary_name[kLongestTemporaryPrefix + kTemporaryLetters + 1] = {};
  std::atomic<bool> temporary_named{false};
};

// Module state: the exit cleanup, signal handlers included, removes the named temporary.
ReplacementState replacement;

[[noreturn]] void StopOnSystemError(CodeSite at) {
  FailureStopOnError(errno, at);
}

// A fresh short name in replacement.temporary_name.
void ChooseTemporaryName() {
  static std::uint64_t counter = 0;
  std::uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    bits = static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
           static_cast<std::uint64_t>(getpid()) << 32;
  }
  bits += counter++ * 0x2545F4914F6CDD1Du;
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  char* name = replacement.temporary_name;
  const std::size_t prefix_length = std::strlen(replacement.temporary_prefix);
  std::memcpy(name, replacement.temporary_prefix, prefix_length);
  for (std::size_t i = prefix_length; i < prefix_length + kTemporaryLetters; ++i) {
    name[i] = kLetters[bits % 36];
    bits /= 36;
  }
  name[prefix_length + kTemporaryLetters] = '\0';
}

// Gives the new file a short name in the directory with `make_name`, which returns 0 or sets
// errno; a name that is taken already makes way for another.
template <typename MakeName>
void NameTemporary(MakeName make_name, CodeSite at) {
  for (int attempt = 0;; ++attempt) {
    ChooseTemporaryName();
    int made = 0;
    int make_errno = 0;
    {
      EndingSignalsHeld held;
      made = make_name();
      make_errno = errno;
      if (made >= 0) {
        replacement.temporary_named.store(true);
        AddExitCleanup(&RemoveReplacementTemporary);
      }
    }
    if (made >= 0) return;
    errno = make_errno;
    if (errno != EEXIST || attempt >= 100) StopOnSystemError(at);
  }
}

// The directory that holds `path`'s last component.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The system's own rule for symbolic links in shared places, applied whatever its setting: a
// link in a sticky directory that everyone may write is followed only when it is the user's or
// the directory owner's. Anyone may put a link there under the name a run is about to write.
void CheckLinkMayBeFollowed(const std::string& link, const struct stat& info, CodeSite at) {
  if (info.st_uid == geteuid()) return;
  struct stat directory;
  if (stat(DirectoryOf(link).c_str(), &directory) != 0) StopOnSystemError(at);
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  if ((directory.st_mode & kShared) != kShared || directory.st_uid == info.st_uid) return;
  FailureStopWithLine(kCodeAccessDenied, at,
                      "not following " + link +
                          ": a link of another user in a sticky directory that others can write");
}

// Where a name ends once every symbolic link is followed: the path, what lstat says of it
// there (a link that points to nothing gives the name it points to, which does not exist), and
// whether any link was followed on the way.
struct NameEnd {
  std::string path;
  bool exists = false;
  struct stat info {};
  bool followed_link = false;
};

NameEnd FinalName(const std::string& name, CodeSite at) {
  NameEnd end{name};
  std::string& path = end.path;
  for (int links = 0;; ++links) {
    if (lstat(path.c_str(), &end.info) != 0) {
      if (errno == ENOENT) return end;
      StopOnSystemError(at);
    }
    if (!S_ISLNK(end.info.st_mode)) {
      end.exists = true;
      return end;
    }
    if (links == kMostLinks) {
      errno = ELOOP;
      StopOnSystemError(at);
    }
    CheckLinkMayBeFollowed(path, end.info, at);
    std::string target(static_cast<std::size_t>(end.info.st_size) + 1, '\0');
    const ssize_t size = readlink(path.c_str(), target.data(), target.size());
    if (size < 0) StopOnSystemError(at);
    target.resize(static_cast<std::size_t>(size));
    const std::size_t slash = path.rfind('/');
    if (target.empty() || target[0] == '/' || slash == std::string::npos) {
      path = target;
    } else {
      path = path.substr(0, slash + 1) + target;
    }
    end.followed_link = true;
  }
}

// The file `file` found at `path` is the kept one by its device and inode, or, where the file
// system numbers a file by its name's spelling, by its spelling in the same directory.
bool IsTheKeptFile(const struct stat& file, const std::string& path, const FileIdentity& keep) {
  if (!keep.known || file.st_dev != keep.device) return false;
  return file.st_ino == keep.inode ||
         (S_ISREG(file.st_mode) && SpellingsOfOneFile(path, keep.name));
}

// True when names in the directory `directory_fd` may be added but never removed or renamed
// over (it is append-only or immutable), so that no temporary file can take the final name
// there. The flags are asked of a descriptor opened for reading; one opened as a path only
// cannot say, and counts as false.
bool DirectoryKeepsItsNames(int directory_fd) {
  int flags = 0;
  return ioctl(directory_fd, FS_IOC_GETFLAGS, &flags) == 0 &&
         (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// The directory `directory`, opened for reading where it may be read, so that the same
// descriptor answers for its flags; one that may only be searched is opened as a path.
int OpenDirectory(const std::string& directory, CodeSite at) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fd = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) StopOnSystemError(at);
  return fd;
}

// True when the directory takes no new file but the existing `file` there may still be
// written: no write permission on the directory, or a sticky directory in which neither it
// nor the file is ours.
bool DirectoryTakesNoNewFiles(int directory_fd, const struct stat& file) {
  if (faccessat(directory_fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    return errno == EACCES || errno == EPERM;
  }
  struct stat directory;
  if (fstat(directory_fd, &directory) != 0) return false;
  const uid_t user = geteuid();
  return (directory.st_mode & S_ISVTX) != 0 && user != 0 && directory.st_uid != user &&
         file.st_uid != user;
}

// The file exists, so it is opened without O_CREAT: in a sticky directory the system may
// refuse a creating open of someone else's file (fs.protected_regular, protected_fifos)
// that it allows a plain one.
int OpenInPlace(const std::string& path, int flags, CodeSite at) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | flags);
  if (fd < 0) StopOnSystemError(at);
  return fd;
}

// An unnamed file in the directory, or -1 when the file system has none.
int OpenUnnamed(CodeSite at) {
  const int fd = openat(replacement.directory_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    replacement.unnamed = true;
    return fd;
  }
  // A file system without unnamed files says so with one of these.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) StopOnSystemError(at);
  return -1;
}

// True for a name of the temporary files' pattern: the prefix and eight letters or digits.
bool IsTemporaryName(std::string_view name) {
  const std::string_view prefix = replacement.temporary_prefix;
  return name.size() == prefix.size() + kTemporaryLetters && name.starts_with(prefix) &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// Removes the temporary file `name` when no live run holds it and it has not been written for
// kLeftTemporaryAge: a run killed there left it. Anything but a regular file is left alone
// unopened.
void RemoveIfLeftBehind(const char* name, time_t now) {
  struct stat info;
  if (fstatat(replacement.directory_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode) || now - info.st_mtime < kLeftTemporaryAge) {
    return;
  }
  const int fd =
      openat(replacement.directory_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened;
  if (fstat(fd, &opened) == 0 && opened.st_ino == info.st_ino && opened.st_mtime == info.st_mtime &&
      flock(fd, LOCK_EX | LOCK_NB) == 0) {
    unlinkat(replacement.directory_fd, name, 0);
  }
  close(fd);
}

// A run killed (SIGKILL, a crash, a power cut) while its short-named temporary file exists
// leaves it behind, and no cleanup of its own ever runs. Where the file system has no unnamed
// files, so that every run has one for as long as it writes, a run removes those it finds in
// the directory before it makes its own.
void RemoveLeftTemporaries() {
  const int fd = openat(replacement.directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  alignas(dirent64) char entries[8192];
  for (ssize_t got; (got = getdents64(fd, entries, sizeof entries)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      if (IsTemporaryName(entry->d_name)) RemoveIfLeftBehind(entry->d_name, now.tv_sec);
      at += entry->d_reclen;
    }
  }
  close(fd);
}

// A short-named file, which the exit cleanup removes. It is locked for as long as it is open,
// which tells a later run that it is no file left behind.
int OpenNamedTemporary(CodeSite at) {
  RemoveLeftTemporaries();
  int named_fd = -1;
  NameTemporary(
      [&] {
        named_fd = openat(replacement.directory_fd, replacement.temporary_name,
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return named_fd;
      },
      at);
  flock(named_fd, LOCK_EX | LOCK_NB);
  replacement.named_from_start = true;
  return named_fd;
}

// Writes "/proc/self/fd/FD" into `path`, digit by digit: the one number a run formats on its
// way, where the formatting functions would bring their own set-up and pages.
void ProcFdPath(int fd, char (&path)[32]) {
  constexpr std::string_view kPrefix = "/proc/self/fd/";
  char digits[10];
  int count = 0;
  unsigned value = static_cast<unsigned>(fd);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::memcpy(path, kPrefix.data(), kPrefix.size());
  char* at = path + kPrefix.size();
  while (count > 0) *at++ = digits[--count];
  *at = '\0';
}

// Gives the unnamed file `fd` the name `name` in the directory; 0, or -1 and errno.
int LinkUnnamedAs(int fd, const char* name) {
  char by_number[32];
  ProcFdPath(fd, by_number);
  int linked = linkat(AT_FDCWD, by_number, replacement.directory_fd, name, AT_SYMLINK_FOLLOW);
  // Without /proc the descriptor itself can be linked, where the system allows it.
  if (linked != 0 && errno == ENOENT) {
    linked = linkat(fd, "", replacement.directory_fd, name, AT_EMPTY_PATH);
  }
  return linked;
}

void LinkUnnamed(int fd, CodeSite at) {
  if (replacement.placement == Placement::AddName) {
    if (LinkUnnamedAs(fd, replacement.final_name.c_str()) != 0) StopOnSystemError(at);
  } else {
    NameTemporary([&] { return LinkUnnamedAs(fd, replacement.temporary_name); }, at);
  }
  replacement.unnamed = false;
}

void CloseDirectory() {
  if (replacement.directory_fd >= 0) close(replacement.directory_fd);
  replacement.directory_fd = -1;
}

// In an append-only directory a name can still be added: the complete content takes the final
// name at once, or, on a file system without unnamed files, is written under it from the start.
int OpenToAddName(const std::string& path, CodeSite at) {
  replacement.placement = Placement::AddName;
  const int fd = OpenUnnamed(at);
  if (fd >= 0) return fd;
  replacement.placement = Placement::InPlace;
  CloseDirectory();
  const int named_fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (named_fd < 0) StopOnSystemError(at);
  return named_fd;
}

// The new file for the regular file at `path` (`existing` its status), or for none there
// (null), in the directory that holds it.
int OpenInDirectory(const std::string& path, const struct stat* existing, CodeSite at) {
  const std::size_t slash = path.rfind('/');
  replacement.directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  replacement.final_name = slash == std::string::npos ? path : path.substr(slash + 1);
  CloseDirectory();
  replacement.directory_fd =
      OpenDirectory(replacement.directory.empty() ? "." : replacement.directory, at);
  const bool keeps_names = DirectoryKeepsItsNames(replacement.directory_fd);
  if (existing != nullptr &&
      (keeps_names || DirectoryTakesNoNewFiles(replacement.directory_fd, *existing))) {
    CloseDirectory();
    return OpenInPlace(path, O_NOFOLLOW, at);
  }
  if (keeps_names) return OpenToAddName(path, at);
  int fd = OpenUnnamed(at);
  if (fd < 0) fd = OpenNamedTemporary(at);
  replacement.placement = Placement::Replace;
  if (existing != nullptr) {
    // The new file keeps the owner, group and permissions of the one it replaces where the
    // system lets it; a refusal is no reason to stop. The owner comes first, as a change of
    // owner clears the set-user and set-group bits.
    if (fchown(fd, existing->st_uid, existing->st_gid) != 0) {
      [[maybe_unused]] const int group_only = fchown(fd, static_cast<uid_t>(-1), existing->st_gid);
    }
    [[maybe_unused]] const int ignored = fchmod(fd, existing->st_mode & 07777);
  }
  return fd;
}

}  // namespace

int OpenReplacement(const std::string& name, const FileIdentity& keep,
                    std::string_view temporary_prefix, CodeSite at) {
  const std::size_t prefix_length = std::min(temporary_prefix.size(), kLongestTemporaryPrefix);
  std::memcpy(replacement.temporary_prefix, temporary_prefix.data(), prefix_length);
  replacement.temporary_prefix[prefix_length] = '\0';
  const NameEnd end = FinalName(name, at);
  const std::string& path = end.path;
  replacement.placement = Placement::InPlace;
  replacement.unnamed = false;
  replacement.named_from_start = false;
  const bool exists = end.exists;
  const struct stat& existing = end.info;
  // The system's own view of the name also goes through the links of /proc/self/fd, some of
  // which name no file (pipe:[N]); where the walk above found nothing, that view decides. Where
  // it followed no link, the view is the walk's own: stat finds nothing where lstat did not.
  struct stat reached;
  const bool reaches = !exists && end.followed_link && stat(name.c_str(), &reached) == 0;
  if (reaches && IsTheKeptFile(reached, name, keep)) return -1;
  // Anything but a regular file (a device, a pipe, a terminal), and what only that view finds,
  // is written through the name as given, as a shell's redirection would: a FIFO stays a FIFO.
  if ((exists && !S_ISREG(existing.st_mode)) || reaches) {
    return OpenInPlace(name, 0, at);
  }
  if (exists && IsTheKeptFile(existing, path, keep)) return -1;
  // A file that could not be opened for writing is not replaced by a rename either.
  if (exists && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) StopOnSystemError(at);
  return OpenInDirectory(path, exists ? &existing : nullptr, at);
}

void PlaceReplacement(int fd, CodeSite close_at, CodeSite name_at) {
  if (replacement.unnamed) LinkUnnamed(fd, name_at);
  // The close gives up the lock, so the file is made new once more for the moment before the
  // rename: however long ago its last byte was written, no other run takes it for left behind.
  if (replacement.named_from_start) futimens(fd, nullptr);
  if (close(fd) != 0) StopOnSystemError(close_at);
  if (replacement.placement == Placement::Replace &&
      renameat(replacement.directory_fd, replacement.temporary_name, replacement.directory_fd,
               replacement.final_name.c_str()) != 0) {
    StopOnSystemError(name_at);
  }
  replacement.temporary_named.store(false);
  RemoveExitCleanup(&RemoveReplacementTemporary);
  replacement.placement = Placement::InPlace;
  CloseDirectory();
}

void RemoveReplacementTemporary() {
  if (!replacement.temporary_named.exchange(false)) return;
  if (unlinkat(replacement.directory_fd, replacement.temporary_name, 0) == 0 || errno == ENOENT) {
    return;
  }
  // A directory that takes new names may still refuse to remove one: the user is told which
  // file stays. The line is put together with no memory taken, as a signal handler may be here.
  const char* reason = strerrordesc_np(errno);
  const std::string_view pieces[] = {"maskgen: cannot remove the temporary file ",
                                     replacement.directory, replacement.temporary_name,
                                     ", which is left behind: ", reason != nullptr ? reason : "?"};
  char line[PATH_MAX + 128];
  std::size_t size = 0;
  for (const std::string_view piece : pieces) {
    const std::size_t n = std::min(piece.size(), sizeof line - 1 - size);
    std::memcpy(line + size, piece.data(), n);
    size += n;
  }
  line[size++] = '\n';
  WriteWhole(STDERR_FILENO, line, size);
}

}  // namespace maskgen
