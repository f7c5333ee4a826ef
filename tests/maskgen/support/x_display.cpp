/*
 * Starts a private X server, finds a window on it and compares the window's pixels with the block
 * picture. VirtualDisplay owns the Xvfb process and provides the display name, which RunTool hands
 * to each X tool as DISPLAY. FindWindow gives a window id, ReadWindow turns that id into a
 * WindowImage of raw xwd bytes, and WindowShows samples the image at the points from BlockProbes.
 * FindWindow looks only once, so a window that is slow to appear needs repeated calls.
 */
#include "x_display.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace x_display {

std::string FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

bool SdlOnMachine() {
  // RTLD_NOLOAD finds the library only if the process already has it; the second call really loads
  // it.
  void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (library == nullptr) library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  return library != nullptr;
}

// Tries the import in the same interpreter that AskWindowToClose uses, so a yes here holds for
// that script too.
bool PythonXlibThere() {
  return test_support::RunProgram({"/usr/bin/python3", "-c", "import Xlib.display"}).exit_status ==
         0;
}

VirtualDisplay::VirtualDisplay(const std::string& screen) {
  const std::string xvfb = FindTool("Xvfb");
  int pipe_fds[2];
  if (xvfb.empty() || pipe(pipe_fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // In a process group of its own the server does not get a Ctrl-C typed at the test's terminal;
    // it lives until the destructor or Kill ends it.
    setpgid(0, 0);
    dup2(pipe_fds[1], 3);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    execl(xvfb.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten",
          "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must drop its write end before reading. Otherwise a server that dies without
  // writing would leave the read below waiting for an end of file that never comes.
  close(pipe_fds[1]);
  std::string number;
  char ch;
  while (read(pipe_fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
  close(pipe_fds[0]);
  // Xvfb picks a free number and writes it, as "3" and a newline, once it accepts connections, so
  // a name such as ":3" also means ready. After a failed start nothing is read and the name stays
  // empty.
  if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ > 0) {
    // SIGTERM, unlike the SIGKILL in Kill, lets the server remove its socket and lock file.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

void VirtualDisplay::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // Keeps the destructor from signalling a process id that has been reaped and may be in use
  // again. The name stays, so clients can still try the dead display.
  pid_ = -1;
}

test_support::ProgramRun RunTool(const std::vector<std::string>& argv, const std::string& display) {
  test_support::RunOptions options;
  options.extra_env = {"DISPLAY=" + display};
  options.time_limit_seconds = 30;
  return test_support::RunProgram(argv, options);
}

std::optional<std::string> FindWindow(const std::string& title, const std::string& display) {
  // xdotool takes the title as a regular expression; the anchors rule out windows that merely
  // contain it.
  const auto run = RunTool({FindTool("xdotool"), "search", "--name", "^" + title + "$"}, display);
  if (run.exit_status != 0 || run.out.empty()) return std::nullopt;
  return run.out.substr(0, run.out.find('\n'));
}

std::uint32_t WindowImage::Field(int i) const {
  std::uint32_t v = 0;
  // Header words are big-endian: the bytes 00 00 05 78 give 0x578, which is 1400.
  for (int b = 0; b < 4; ++b) v = (v << 8) | static_cast<unsigned char>(bytes[4 * i + b]);
  return v;
}

display_test::Colour8 WindowImage::At(int x, int y) const {
  // Skips the header (its size is word 0) and the colour table (word 19 counts its 12-byte
  // entries), then y rows of word 12 bytes each. Rows may be padded, so the width must not stand
  // in for that stride. The point has to lie inside the image; nothing here checks it.
  const std::size_t start = Field(0) + Field(19) * 12 + static_cast<std::size_t>(y) * Field(12) +
                            static_cast<std::size_t>(x) * 4;
  std::uint32_t p = 0;
  for (int b = 0; b < 4; ++b) {
    const auto byte = static_cast<unsigned char>(bytes[start + b]);
    // Word 7 is the pixel byte order, 0 meaning least significant byte first: 33 22 11 00 then
    // reads as 0x00112233.
    p |= Field(7) == 0 ? std::uint32_t{byte} << (8 * b) : std::uint32_t{byte} << (8 * (3 - b));
  }
  // Moves a channel down to bit 0 by its mask: 0x00112233 with mask 0xFF0000 shifts by 16 and
  // gives 0x11, or 17. The mask must have a bit set.
  auto channel = [p](std::uint32_t mask) {
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    return static_cast<int>((p & mask) >> shift);
  };
  return display_test::Colour8{channel(Field(14)), channel(Field(15)), channel(Field(16))};
}

std::optional<WindowImage> ReadWindow(const std::string& id, const std::string& display) {
  const auto run = RunTool({FindTool("xwd"), "-silent", "-id", id}, display);
  // 100 bytes cover header words 0 to 24, so the Field calls below and in At stay inside the dump.
  if (run.exit_status != 0 || run.out.size() < 100) return std::nullopt;
  WindowImage image;
  image.bytes = run.out;
  if (image.Field(11) != 32) return std::nullopt;  // a 24-bit display keeps 32 bits a pixel
  image.width = static_cast<int>(image.Field(4));
  image.height = static_cast<int>(image.Field(5));
  const std::size_t needed = image.Field(0) + image.Field(19) * 12 +
                             static_cast<std::size_t>(image.height) * image.Field(12);
  // A dump cut short is refused here, because At indexes the bytes without checking.
  if (image.bytes.size() < needed) return std::nullopt;
  return image;
}

std::vector<Probe> BlockProbes(bool after_scan, bool edges) {
  auto shown = [after_scan](std::uint8_t index) {
    // After the scan index 0 shows as 1, 3 as 252 and 255 as 0.
    if (after_scan) index = index == 0 ? 1 : static_cast<std::uint8_t>(255 - index);
    return display_test::ShownColour(index);
  };
  std::vector<Probe> points;
  for (int by = 0; by < 4; ++by) {
    for (int bx = 0; bx < 4; ++bx) {
      const int x = bx * display_test::kBlockWidth + 72;  // inside a stripe of index 1 at 70-74
      const int y = by * display_test::kBlockHeight + 60;
      points.push_back({x, y, {}});
    }
  }
  points.push_back({160 + 77, 180, {}});  // a stripe of index 3
  if (edges) {
    for (const auto& [x, y] : {std::pair{0, 479}, std::pair{639, 479}, std::pair{639, 120},
                               std::pair{0, 120}, std::pair{320, 479}}) {
      points.push_back({x, y, {}});
    }
  }
  // Colours are filled in last, in one place, so the block, stripe and edge points all follow the
  // same rule.
  for (Probe& p : points) p.colour = shown(display_test::PixelIndex(p.frame_x, p.frame_y));
  return points;
}

bool WindowShows(const WindowImage& image, const std::vector<Probe>& probes, std::string* why) {
  // The smaller ratio makes the whole frame fit. A 1280 x 1000 window gives min(2, 2.08) = 2,
  // hence left 0 and top (1000 - 960) / 2 = 20.
  const double scale = std::min(image.width / 640.0, image.height / 480.0);
  const double left = (image.width - 640 * scale) / 2;
  const double top = (image.height - 480 * scale) / 2;
  for (const Probe& p : probes) {
    // The added half aims at the middle of the scaled pixel, away from borders where rounding
    // could pick a neighbour. At scale 2 with top 20, frame point (72, 60) is read at (145, 141).
    const int x = static_cast<int>(left + (p.frame_x + 0.5) * scale);
    const int y = static_cast<int>(top + (p.frame_y + 0.5) * scale);
    const display_test::Colour8 got = image.At(x, y);
    if (!(got == p.colour)) {
      *why = "at frame " + std::to_string(p.frame_x) + "," + std::to_string(p.frame_y) +
             " (window " + std::to_string(x) + "," + std::to_string(y) +
             "): " + DescribeColour(got) + " instead of " + DescribeColour(p.colour);
      return false;
    }
  }
  return true;
}

bool AskWindowToClose(const std::string& id, const std::string& display) {
  const std::string script =
      "import sys\n"
      "from Xlib import X, display, protocol\n"
      "d = display.Display()\n"
      "w = d.create_resource_object('window', int(sys.argv[1]))\n"
      "protocols = d.intern_atom('WM_PROTOCOLS')\n"
      "delete = d.intern_atom('WM_DELETE_WINDOW')\n"
      "event = protocol.event.ClientMessage(window=w, client_type=protocols,\n"
      "                                     data=(32, [delete, X.CurrentTime, 0, 0, 0]))\n"
      "w.send_event(event, event_mask=X.NoEventMask)\n"
      "d.sync()\n";
  // Success means the request reached the X server, not that the window has closed. The id must be
  // decimal, as the script parses it with int().
  return RunTool({"/usr/bin/python3", "-c", script, id}, display).exit_status == 0;
}

std::string DescribeColour(const display_test::Colour8& c) {
  return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

}  // namespace x_display
