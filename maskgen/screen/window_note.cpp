#include "maskgen/screen/window_note.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "maskgen/process/failure_stop.h"
#include "maskgen/process/write_whole.h"
#include "maskgen/screen/terminal_picture.h"

namespace maskgen {
namespace {

constexpr char kPushTitle[] = "\x1b[22;0t";
constexpr char kPopTitle[] = "\x1b[23;0t";
// As the listing's prompt: the line is followed by a carriage return, so the cursor waits on
// its first character, and erased from there to the end of the screen, which takes every row
// of it when a terminal narrowed during the pause has wrapped it over several.
constexpr char kLineEnd = '\r';
constexpr char kEraseLine[] = "\r\x1b[J";

// What the signal handlers and the exit cleanup share with the pause: the bytes that show the
// note and those that erase it, written once before the note is shown.
struct NoteState {
  char show[512] = {};
  std::size_t show_size = 0;
  char erase[256] = {};
  std::size_t erase_size = 0;
  std::atomic<int> fd{-1};           // the terminal the note is written to
  std::atomic<bool> pending{false};  // a pause with a note is under way
  std::atomic<bool> shown{false};    // the note is on the terminal now
};

// Module state: the signal handlers and the exit cleanup erase the note.
NoteState note;

// The controlling terminal, opened once and kept for the run's later pauses.
int ControllingTerminal() {
  static int fd = -1;
  if (fd < 0) fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  return fd;
}

int NoteTerminal() {
  return isatty(STDERR_FILENO) != 0 ? STDERR_FILENO : ControllingTerminal();
}

bool InForegroundOf(int fd) {
  return tcgetpgrp(fd) == getpgrp();
}

int Columns(int fd) {
  winsize size{};
  return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool TerminalTakesControls() {
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

void Keep(char* buffer, std::size_t capacity, std::size_t& size, std::string_view bytes) {
  size = std::min(bytes.size(), capacity);
  std::memcpy(buffer, bytes.data(), size);
}

void WriteShow() {
  const int fd = note.fd.load();
  if (fd < 0 || !InForegroundOf(fd) || note.shown.exchange(true)) return;
  WriteWhole(fd, note.show, note.show_size);
}

}  // namespace

std::string WindowNoteLine(std::string_view next_step, int columns) {
  std::string line = "-- the picture is in its window: " + std::string(next_step) + " --";
  if (columns > 0 && static_cast<int>(line.size()) >= columns) {
    line.resize(static_cast<std::size_t>(std::max(columns - 1, 0)));
  }
  return line;
}

void ShowWindowNote(std::string_view title, std::string_view next_step) {
  EraseWindowNote();
  const int fd = NoteTerminal();
  if (fd < 0) return;
  const std::string line = WindowNoteLine(next_step, Columns(fd));
  std::string show;
  std::string erase;
  if (TerminalTakesControls()) {
    show.append(kPushTitle).append(SetTitle(title)).append(line).append(1, kLineEnd);
    erase.append(kEraseLine).append(kPopTitle);
  } else {
    show = line;
    erase.append(1, '\r').append(line.size(), ' ').append(1, '\r');
  }
  Keep(note.show, sizeof note.show, note.show_size, show);
  Keep(note.erase, sizeof note.erase, note.erase_size, erase);
  note.fd.store(fd);
  AddExitCleanup(&EraseWindowNote);
  note.pending.store(true);
  WriteShow();
}

void EraseWindowNote() {
  note.pending.store(false);
  const int fd = note.fd.load();
  if (fd < 0 || !InForegroundOf(fd)) return;
  if (note.shown.exchange(false)) WriteWhole(fd, note.erase, note.erase_size);
}

void SuspendWindowNote() {
  const int fd = note.fd.load();
  if (fd < 0 || !InForegroundOf(fd)) return;
  if (note.shown.exchange(false)) WriteWhole(fd, note.erase, note.erase_size);
}

void ResumeWindowNote() {
  if (note.pending.load()) WriteShow();
}

}  // namespace maskgen
