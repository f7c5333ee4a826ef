#include "maskgen/process/failure_stop.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "maskgen/process/text_file.h"
#include "maskgen/process/write_whole.h"

namespace maskgen {
namespace {

// A name the line may show, copied into room of the stop's own: it stays right whatever
// becomes of the string it was given from, and the stop reads it with no memory taken. The
// room is twice the longest path the system takes in one call, so every name a run can use
// fits whole; a longer one would be cut where the room ends.
class KeptName {
 public:
  void Keep(std::string_view name) {
    size_ = std::min(name.size(), bytes_.size());
    if (size_ > 0) std::memcpy(bytes_.data(), name.data(), size_);  // an empty view may be null
  }
  std::string_view View() const { return {bytes_.data(), size_}; }

 private:
  // The size first, so that keeping a short name writes one page of the stop's state.
  std::size_t size_ = 0;
  std::array<char, 2 * PATH_MAX> bytes_{};
};

struct StopState {
  FailureStopHook hook = nullptr;
  std::array<std::atomic<ExitCleanup>, 8> cleanups{};
  KeptName picture_name;
  KeptName mask_name;
  // The number a line may show ("error 1234"); static, as nothing of the stop's own grows
  // once memory has run out.
  std::array<char, 16> number{};
  std::array<char, 512> joined{};  // the line put together for one write
};

// Module state: the stop is reached from every failure and from the signal handlers, with no
// memory to take and nothing passed to it.
StopState stop_state;

// The line on standard error as the pieces it is made of, the names among them where their
// owners keep them: it is put together with no memory taken.
class LinePieces {
 public:
  LinePieces& Add(std::string_view text) {
    if (count_ < pieces_.size()) pieces_[count_++] = text;
    return *this;
  }
  LinePieces& Add(int number) {
    const int n = std::snprintf(stop_state.number.data(), stop_state.number.size(), "%d", number);
    return Add(std::string_view(stop_state.number.data(), n > 0 ? static_cast<std::size_t>(n) : 0));
  }
  std::span<const std::string_view> Pieces() const { return {pieces_.data(), count_}; }

 private:
  std::array<std::string_view, 8> pieces_{};
  std::size_t count_ = 0;
};

std::string_view NameOf(StopFile file) {
  if (file == StopFile::Picture) {
    const std::string_view name = stop_state.picture_name.View();
    return name.empty() ? "the picture" : name;
  }
  const std::string_view name = stop_state.mask_name.View();
  return name.empty() ? "the mask file" : name;
}

// Why the stop came: the system's own words for its error number, or what the code says
// when there is none.
void AddReason(LinePieces& line, int code, int error_number) {
  if (error_number != 0) {
    if (const char* description = strerrordesc_np(error_number)) {
      line.Add(description);
    } else {
      line.Add("system error ").Add(error_number);
    }
    return;
  }
  switch (code) {
    case kErrorShortRead:
      line.Add("the file ends early");
      break;
    case kErrorDiskFull:
      line.Add(strerrordesc_np(ENOSPC));
      break;
    case kErrorNotOpen:
      line.Add("the file is not open");
      break;
    default:
      line.Add("error ").Add(code);
  }
}

// What failed: the operation of the site and the file it concerns.
void AddWhat(LinePieces& line, CodeSite at) {
  const TaskFacts& task = Facts(TaskOf(at));
  line.Add(task.words);
  if (task.file == TaskFile::Picture) line.Add(NameOf(StopFile::Picture));
  if (task.file == TaskFile::MaskFile) line.Add(NameOf(StopFile::MaskFile));
}

LinePieces FailureLine(int code, CodeSite at, int error_number) {
  LinePieces line;
  line.Add("maskgen: ");
  if (TaskOf(at) == SiteTask::TakeMemory || (code == kErrorOutOfMemory && error_number == 0)) {
    line.Add("out of memory");
  } else {
    AddWhat(line, at);
    line.Add(": ");
    AddReason(line, code, error_number);
  }
  return line.Add("\n");
}

// The pieces one after the other in `room`, cut where it ends; returns their length.
std::size_t Join(const LinePieces& line, std::span<char> room) {
  std::size_t size = 0;
  for (const std::string_view piece : line.Pieces()) {
    const std::size_t n = std::min(piece.size(), room.size() - size);
    std::memcpy(room.data() + size, piece.data(), n);
    size += n;
  }
  return size;
}

// In one write when the line fits the stop's own room, as most do, so that the lines of
// programs sharing standard error stay whole; a longer one piece by piece.
void WriteLine(const LinePieces& line) {
  std::size_t total = 0;
  for (const std::string_view piece : line.Pieces()) total += piece.size();
  if (total <= stop_state.joined.size()) {
    WriteWhole(STDERR_FILENO, stop_state.joined.data(), Join(line, stop_state.joined));
    return;
  }
  for (const std::string_view piece : line.Pieces()) {
    if (WriteWhole(STDERR_FILENO, piece.data(), piece.size()) != WriteEnd::Whole) return;
  }
}

// The way out shared by every stop.
[[noreturn]] void EndRun(int code, CodeSite at, const LinePieces& error_line) {
  TextFile& out = StandardOutput();
  out.FlushQuietly();
  WriteLine(error_line);
  char line[64];
  const std::size_t size = FormatRuntimeError(code, at, line);
  // When standard output is what failed, or takes the line no more, the line goes to
  // standard error as well, so the reason of the stop is never lost.
  const bool reached =
      !out.ReaderGone() && WriteWhole(STDOUT_FILENO, line, size) == WriteEnd::Whole;
  if (!reached || out.Failed()) WriteWhole(STDERR_FILENO, line, size);
  RunExitCleanups();
  std::_Exit(code);
}

}  // namespace

int ErrorCodeFromErrno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case EBADF:
      return kErrorNotOpen;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrorDiskFull;
    case EROFS:
      return 150;
    case ENXIO:
    case ENODEV:
      return 152;
    case ENOMEM:
      return kErrorOutOfMemory;
    default:
      return 162;
  }
}

std::size_t FormatRuntimeError(int code, CodeSite at, char (&line)[64]) {
  const int size =
      std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", code % 1000,
                    static_cast<unsigned>(at.segment), static_cast<unsigned>(at.offset));
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

std::string FormatRuntimeError(int code, CodeSite at) {
  char line[64];
  return std::string(line, FormatRuntimeError(code, at, line));
}

std::size_t FormatFailureLine(int code, CodeSite at, int error_number, std::span<char> line) {
  return Join(FailureLine(code, at, error_number), line);
}

void NameStopFile(StopFile file, std::string_view name) {
  (file == StopFile::Picture ? stop_state.picture_name : stop_state.mask_name).Keep(name);
}

void ForgetStopFiles() {
  stop_state.picture_name.Keep({});
  stop_state.mask_name.Keep({});
}

void FailureStop(int code, CodeSite at, int error_number) {
  if (stop_state.hook != nullptr) stop_state.hook(code, at);
  EndRun(code, at, FailureLine(code, at, error_number));
}

void FailureStopOnError(int error_number, CodeSite at) {
  FailureStop(ErrorCodeFromErrno(error_number), at, error_number);
}

void FailureStopWithLine(int code, CodeSite at, std::string_view text) {
  if (stop_state.hook != nullptr) stop_state.hook(code, at);
  EndRun(code, at, LinePieces().Add("maskgen: ").Add(text).Add("\n"));
}

void SetFailureStopHook(FailureStopHook hook) {
  stop_state.hook = hook;
}

void AddExitCleanup(ExitCleanup cleanup) {
  for (auto& slot : stop_state.cleanups) {
    if (slot.load() == cleanup) return;
  }
  for (auto& slot : stop_state.cleanups) {
    ExitCleanup empty = nullptr;
    if (slot.compare_exchange_strong(empty, cleanup)) return;
  }
}

void RemoveExitCleanup(ExitCleanup cleanup) {
  for (auto& slot : stop_state.cleanups) {
    ExitCleanup expected = cleanup;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

void RunExitCleanups() {
  for (auto it = stop_state.cleanups.rbegin(); it != stop_state.cleanups.rend(); ++it) {
    ExitCleanup cleanup = it->exchange(nullptr);
    if (cleanup != nullptr) cleanup();
  }
}

}  // namespace maskgen
