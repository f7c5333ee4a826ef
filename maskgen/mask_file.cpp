#include "maskgen/mask_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "maskgen/failure_stop.h"
#include "maskgen/picture/gif_reader.h"
#include "maskgen/screen/console.h"
#include "maskgen/screen/frame.h"
#include "maskgen/screen/key_pause.h"
#include "maskgen/text_file.h"

namespace maskgen {
namespace {

constexpr std::uint16_t kSegment = 0x0004;
constexpr CodeSite kSiteCreate{kSegment, 0x0010};
constexpr CodeSite kSiteTitleLine{kSegment, 0x0020};
constexpr CodeSite kSiteCountLine{kSegment, 0x0030};
constexpr CodeSite kSiteListingCount{kSegment, 0x0040};
constexpr CodeSite kSiteOpeningBrace{kSegment, 0x0050};
constexpr CodeSite kSiteListingLine{kSegment, 0x0060};
constexpr CodeSite kSiteMaskLine{kSegment, 0x0070};
constexpr CodeSite kSiteClosingBrace{kSegment, 0x0080};
constexpr CodeSite kSiteMaskEnd{kSegment, 0x0090};
constexpr CodeSite kSiteListingEnd{kSegment, 0x00A0};
constexpr CodeSite kSiteClose{kSegment, 0x00B0};
constexpr CodeSite kSiteRename{kSegment, 0x00C0};

constexpr std::uint32_t kRunsPerPause = 20;
constexpr std::size_t kMaskBufferBytes = 1 << 16;

// The temporary file the mask is written to before it takes its name. The path lives in a
// fixed array so that the exit cleanup, which may run in a signal handler, only reads it.
struct TemporaryMaskFile {
  char path[PATH_MAX + 32] = {};
  std::atomic<bool> exists{false};
};

TemporaryMaskFile temporary;

// Decimal digits two at a time: the pair for n at 2 * n.
struct DigitPairs {
  char text[200] = {};
};

constexpr DigitPairs MakeDigitPairs() {
  DigitPairs pairs;
  for (int n = 0; n < 100; ++n) {
    pairs.text[2 * n] = static_cast<char>('0' + n / 10);
    pairs.text[2 * n + 1] = static_cast<char>('0' + n % 10);
  }
  return pairs;
}

constexpr DigitPairs kDigitPairs = MakeDigitPairs();

// Writes number in decimal from p on, as std::to_chars does; returns the end.
inline char* PutDecimal(char* p, std::int64_t number) {
  std::uint64_t rest = static_cast<std::uint64_t>(number);
  if (number < 0) {
    *p++ = '-';
    rest = 0 - rest;
  }
  int digits = 1;
  for (std::uint64_t bound = 10; digits < 20 && rest >= bound; bound *= 10) ++digits;
  char* const end = p + digits;
  char* q = end;
  while (rest >= 100) {
    q -= 2;
    std::memcpy(q, kDigitPairs.text + 2 * (rest % 100), 2);
    rest /= 100;
  }
  if (rest >= 10) {
    std::memcpy(q - 2, kDigitPairs.text + 2 * rest, 2);
  } else {
    q[-1] = static_cast<char>('0' + rest);
  }
  return end;
}

// One output line built in place, wherever it goes: labels and decimal numbers.
class Line {
 public:
  explicit Line(char* at) : end_(at) {}
  Line& Add(std::string_view text) {
    std::memcpy(end_, text.data(), text.size());
    end_ += text.size();
    return *this;
  }
  Line& Add(std::int64_t number) {
    end_ = PutDecimal(end_, number);
    return *this;
  }
  char* End() { return Add("\r\n").end_; }

 private:
  char* end_;
};

// The longest line: five labels of at most 7 characters and five numbers of at most 20.
constexpr std::size_t kLongestLine = 160;

// Builds one line with `build` (given where to start, it returns the line's end) straight in
// the buffer of `file` when the longest line fits there, or else in a local array that is
// written as usual. Either way the file gets the same bytes and hands them over at the same
// points: a line that fits is never a reason to hand over.
template <typename Build>
void PutLine(TextFile& file, CodeSite at, Build build) {
  if (char* room = file.Room(kLongestLine)) {
    file.Commit(build(room));
    return;
  }
  char local[kLongestLine];
  const char* end = build(local);
  file.Write(std::string_view(local, static_cast<std::size_t>(end - local)), at);
}

[[noreturn]] void StopOnSystemError(CodeSite at) {
  FailureStop(ErrorCodeFromErrno(errno), at);
}

std::string TemporaryNameFor(const std::string& name, int attempt) {
  const std::size_t slash = name.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::string path;
  path.append(name, 0, base).append(".").append(name, base).append(".");
  path.append(std::to_string(getpid()));
  if (attempt > 0) path.append("-").append(std::to_string(attempt));
  path.append(".tmp");
  return path;
}

int CreateTemporaryFile(const std::string& name) {
  // The names carry the process id, so one that exists already can only be left over from an
  // earlier run; the next attempt takes another name.
  for (int attempt = 0;; ++attempt) {
    const std::string path = TemporaryNameFor(name, attempt);
    if (path.size() >= sizeof temporary.path) {
      errno = ENAMETOOLONG;
      StopOnSystemError(kSiteCreate);
    }
    std::memcpy(temporary.path, path.c_str(), path.size() + 1);
    // A signal that ends the program must not come between the creation and the cleanup
    // that removes the file again.
    sigset_t ending, previous;
    sigemptyset(&ending);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal_number);
    sigprocmask(SIG_BLOCK, &ending, &previous);
    const int fd = open(temporary.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const int open_errno = errno;
    if (fd >= 0) {
      temporary.exists.store(true);
      AddExitCleanup(&RemoveTemporaryMaskFile);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd >= 0) return fd;
    errno = open_errno;
    if (errno != EEXIST || attempt >= 100) StopOnSystemError(kSiteCreate);
  }
}

// Opens what the mask text goes to: a temporary file when the name is a regular file or does
// not exist, the named file itself otherwise (a device, a pipe).
int CreateMaskOutput(const std::string& name) {
  struct stat existing;
  const bool exists = lstat(name.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) StopOnSystemError(kSiteCreate);
    return fd;
  }
  // A mask file that could not be opened for writing is not replaced by a rename either.
  if (exists && faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) {
    StopOnSystemError(kSiteCreate);
  }
  const int fd = CreateTemporaryFile(name);
  if (exists) {
    // The new mask keeps the permissions of the one it replaces; if that fails it keeps the
    // usual ones, which is no reason to stop.
    [[maybe_unused]] const int ignored = fchmod(fd, existing.st_mode & 07777);
  }
  return fd;
}

void PutMaskInPlace(const std::string& name) {
  if (!temporary.exists.load()) return;
  if (rename(temporary.path, name.c_str()) != 0) StopOnSystemError(kSiteRename);
  temporary.exists.store(false);
  RemoveExitCleanup(&RemoveTemporaryMaskFile);
}

}  // namespace

std::string MaskFileName(std::string_view parameter) {
  // The same stem as the picture's name, so that the mask lands beside the picture.
  const std::size_t dot = StemDotPosition(parameter);
  if (dot == std::string_view::npos) return std::string(parameter) + ".MSK";
  return std::string(parameter.substr(0, dot + 1)) + "MSK";
}

void WriteMaskFile(std::string_view name_text, std::string_view parameter, const RunTable& runs) {
  const std::string name(name_text);
  const int fd = CreateMaskOutput(name);
  TextFile mask(fd, kMaskBufferBytes);
  TextFile& listing = StandardOutput();
  const std::uint32_t count = runs.RunCount;

  mask.Write("// This Is the MAsk File of ", kSiteTitleLine);
  mask.Write(parameter, kSiteTitleLine);
  mask.Write("\r\n", kSiteTitleLine);
  PutLine(mask, kSiteCountLine,
          [&](char* at) { return Line(at).Add("// Nb of lines:").Add(count).End(); });
  PutLine(listing, kSiteListingCount,
          [&](char* at) { return Line(at).Add("Nb of lines:").Add(count).End(); });
  mask.Write("{", kSiteOpeningBrace);

  // The first listing line has no previous run; the scan's final RunLength stands in for the
  // previous start, as the same computation as on every other line gives.
  std::int64_t previous_start = runs.RunLength;
  const bool pauses = ListingPausesCanWait();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (pauses && i != 0 && i % kRunsPerPause == 0) WaitKey();
    const std::int32_t start = runs.Start[i];
    const std::int32_t length = runs.Len[i];
    PutLine(listing, kSiteListingLine, [&](char* at) {
      return Line(at)
          .Add(" X=")
          .Add(start % kFrameWidth)
          .Add(" Y=")
          .Add(start / kFrameWidth)
          .Add(" Start=")
          .Add(start)
          .Add(" Len=")
          .Add(length)
          .Add(" (Y-1)+")
          .Add(start - previous_start)
          .End();
    });
    PutLine(mask, kSiteMaskLine, [&](char* at) {
      return Line(at).Add("  ").Add(start).Add(", ").Add(length).Add(",").End();
    });
    previous_start = start;
  }
  mask.Write("}\r\n", kSiteClosingBrace);

  // Both outputs are complete before the new mask takes the name, so a failure of either
  // leaves an earlier mask file as it was.
  mask.Flush(kSiteMaskEnd);
  listing.Flush(kSiteListingEnd);
  mask.Attach(-1);
  if (close(fd) != 0) StopOnSystemError(kSiteClose);
  PutMaskInPlace(name);
}

void RemoveTemporaryMaskFile() {
  if (temporary.exists.exchange(false)) unlink(temporary.path);
}

}  // namespace maskgen
