// The built program with a display that never answers, a cookie file that is no file, and
// video drivers whose libraries have things to say. A display that has not answered the
// greeting within the deadline is given up with one line, and the run goes on as without a
// display; the libraries' own lines stay off the terminal. The runs are jobs on a
// pseudo-terminal, so the pauses wait.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "maskgen/screen/sdl_window.h"
#include "maskgen/screen/x_answer.h"
#include "support/display_test_support.h"
#include "support/program_run.h"
#include "support/run_pty.h"
#include "support/temp_dir.h"
#include "support/x_display.h"

namespace {

using test_support::ReadFile;
using test_support::TempDir;
using Clock = std::chrono::steady_clock;

constexpr const char kEarlierMask[] = "// an earlier mask\r\n{}\r\n";
constexpr int kDeadline = maskgen::kDisplayAnswerSeconds;

// The pieces one after the other (g++ 12 warns wrongly of overlapping copies in chains of +).
std::string Cat(std::initializer_list<std::string_view> pieces) {
  std::string joined;
  for (const std::string_view piece : pieces) joined.append(piece);
  return joined;
}

// A listening socket at /tmp/.X11-unix/X<n> for a display number no server has, which never
// writes a byte: it accepts every connection, or (`accepts` false) none, its queue filled by
// connections of its own, as a server that hangs before it accepts leaves it.
class SilentDisplay {
 public:
  explicit SilentDisplay(bool accepts) {
    ::mkdir("/tmp/.X11-unix", 01777);
    for (int n = 90; n < 200 && fd_ < 0; ++n) {
      const std::string path = Cat({"/tmp/.X11-unix/X", std::to_string(n)});
      const std::string lock = Cat({"/tmp/.X", std::to_string(n), "-lock"});
      if (std::filesystem::exists(path) || std::filesystem::exists(lock)) continue;
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, path.data(), path.size());
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          listen(fd, accepts ? 8 : 0) == 0) {
        fd_ = fd;
        path_ = path;
        name_ = Cat({":", std::to_string(n)});
      } else {
        close(fd);
      }
    }
    if (fd_ < 0) return;
    if (!accepts) {
      FillQueue();
    } else if (pipe(stop_) == 0) {
      acceptor_ = std::thread([this] { AcceptUntilStopped(); });
    }
  }
  ~SilentDisplay() {
    if (acceptor_.joinable()) {
      const char byte = 0;
      if (write(stop_[1], &byte, 1) == 1) acceptor_.join();
    }
    for (const int fd : accepted_) close(fd);
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  SilentDisplay(const SilentDisplay&) = delete;
  SilentDisplay& operator=(const SilentDisplay&) = delete;

  const std::string& name() const { return name_; }  // empty when no number was free

 private:
  // Connects until the listener's queue takes no more (EAGAIN), holding each connection.
  void FillQueue() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.data(), path_.size());
    for (int i = 0; i < 64; ++i) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return;
      }
      accepted_.push_back(fd);
    }
  }

  void AcceptUntilStopped() {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      const int client = accept(fd_, nullptr, nullptr);
      if (client >= 0) accepted_.push_back(client);  // held open, never answered
    }
  }

  int fd_ = -1;
  int stop_[2] = {-1, -1};
  std::string path_;
  std::string name_;
  std::vector<int> accepted_;
  std::thread acceptor_;
};

class ProgramDisplayAnswer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test_support::MaskgenPath().empty()) GTEST_SKIP() << "maskgen is not built";
    if (!maskgen::WindowBuiltIn()) GTEST_SKIP() << "this build has no window";
    if (!x_display::SdlOnMachine()) GTEST_SKIP() << "libSDL2-2.0.so.0 is not installed";
    ASSERT_TRUE(terminal_.ok());
    test_support::WriteFile(dir_ / "blocks.gif", display_test::BlockPictureGif());
    test_support::WriteFile(dir_ / "blocks.MSK", kEarlierMask);
  }

  std::unique_ptr<test_support::TerminalJob> Start(std::vector<std::string> env,
                                                   const std::string& command = "") {
#ifdef __SANITIZE_ADDRESS__
    const char* options = std::getenv("ASAN_OPTIONS");
    env.push_back(Cat({"ASAN_OPTIONS=", options != nullptr ? options : "", ":detect_leaks=0"}));
#endif
    std::vector<std::string> argv = {test_support::MaskgenPath(), "blocks.gif"};
    if (!command.empty()) argv = {"/bin/sh", "-c", command, test_support::MaskgenPath()};
    return std::make_unique<test_support::TerminalJob>(terminal_, argv, dir_.path(), 0, false, env);
  }

  double SecondsSince(Clock::time_point start) const {
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  TempDir dir_;
  test_support::PseudoTerminal terminal_;
};

// With a terminal that can show the picture the run shows it there after the line, and a
// break in its pause keeps the earlier mask; without one the run goes on to the mask.
TEST_F(ProgramDisplayAnswer, ADisplayThatNeverAnswersIsGivenUpWithinTheDeadline) {
  struct Case {
    bool accepts;      // the display's socket accepts the connection, or its queue is full
    const char* term;  // the terminal's type, or null for none
    const char* tail;
  };
  const Case kCases[] = {{true, "xterm-256color", "; showing the picture in the terminal\n"},
                         {true, nullptr, "; going on without showing the picture\n"},
                         {false, "xterm-256color", "; showing the picture in the terminal\n"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(
        Cat({c.accepts ? "accepting, " : "queue full, ", c.term != nullptr ? c.term : "no TERM"}));
    SilentDisplay silent(c.accepts);
    if (silent.name().empty()) GTEST_SKIP() << "no free display number for a socket of its own";
    test_support::WriteFile(dir_ / "blocks.MSK", kEarlierMask);
    const std::size_t before = terminal_.output().size();
    const std::string line =
        Cat({"maskgen: the display ", silent.name(), " did not answer", c.tail});
    const auto start = Clock::now();
    auto job = Start({Cat({"DISPLAY=", silent.name()}), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                      c.term != nullptr ? Cat({"TERM=", c.term}) : "TERM", "XAUTHORITY"});
    ASSERT_TRUE(terminal_.WaitForOutput(line, kDeadline + 5)) << terminal_.output().substr(before);
    EXPECT_LT(SecondsSince(start), kDeadline + 1.0);
    test_support::TerminalJobReport report;
    if (c.term != nullptr) {
      ASSERT_TRUE(terminal_.WaitForNewPause(10)) << "no pause with the picture in the terminal";
      terminal_.Type("\x03");
      ASSERT_TRUE(job->Finish(report, 10));
      EXPECT_EQ(report.exit_status, 255) << "Ctrl-C is the user's break";
      EXPECT_EQ(ReadFile(dir_ / "blocks.MSK"), kEarlierMask);
    } else {
      ASSERT_TRUE(job->Finish(report, 10));
      EXPECT_LT(SecondsSince(start), kDeadline + 1.0);
      EXPECT_EQ(report.exit_status, 0);
      EXPECT_NE(ReadFile(dir_ / "blocks.MSK"), kEarlierMask);
      EXPECT_EQ(terminal_.output().substr(before).find(line), 0u)
          << "the line comes first, with nothing of the libraries' before it";
    }
    EXPECT_TRUE(report.mode_restored);
  }
}

// A cookie file that is a device reads as an endless stream of empty entries: the program
// connects as with no cookie, so the window opens on a server that needs none.
TEST_F(ProgramDisplayAnswer, ACookieFileThatIsNoFileIsNotRead) {
  for (const char* tool : {"Xvfb", "xdotool"}) {
    if (x_display::FindTool(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  }
  x_display::VirtualDisplay display;
  if (display.name().empty()) GTEST_SKIP() << "Xvfb did not start";
  const auto start = Clock::now();
  auto job = Start({Cat({"DISPLAY=", display.name()}), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "TERM",
                    "XAUTHORITY=/dev/zero"});
  const bool shown = x_display::WaitUntil(
      [&] {
        return x_display::FindWindow("maskgen - blocks.gif - press a key to mark the background",
                                     display.name())
            .has_value();
      },
      std::chrono::seconds(kDeadline + 5));
  ASSERT_TRUE(shown) << "no window";
  EXPECT_LT(SecondsSince(start), kDeadline + 1.0);
  ASSERT_TRUE(terminal_.WaitForNewPause(10));
  terminal_.Type("\x03");
  test_support::TerminalJobReport report;
  ASSERT_TRUE(job->Finish(report, 10));
  EXPECT_EQ(report.exit_status, 255);
  EXPECT_TRUE(report.mode_restored);
  EXPECT_EQ(ReadFile(dir_ / "blocks.MSK"), kEarlierMask);
  // The window's note is all the terminal shows: no line of the program's, none of Xlib's.
  const std::string terminal_text = terminal_.output();
  EXPECT_EQ(terminal_text.find("maskgen: "), std::string::npos) << terminal_text;
  EXPECT_EQ(terminal_text.find("Xlib"), std::string::npos) << terminal_text;
  EXPECT_NE(terminal_text.find("press a key to mark the background"), std::string::npos)
      << terminal_text;
}

// The listing goes to a file, so the terminal shows standard error alone: nothing of SDL's or
// of the Wayland library's unless SDL_LOGGING asks, and then each line is the program's.
TEST_F(ProgramDisplayAnswer, TheLibrariesLinesStayOffStandardErrorUnlessAsked) {
  void* wayland = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
  struct Case {
    const char* driver;
    bool asked;
  };
  const Case kCases[] = {{"wayland", false}, {"no-such-driver", false}, {"wayland", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(Cat({c.driver, c.asked ? " with SDL_LOGGING" : ""}));
    if (wayland == nullptr && std::string(c.driver) == "wayland") continue;
    const std::size_t before = terminal_.output().size();
    auto job = Start({Cat({"SDL_VIDEODRIVER=", c.driver}), "DISPLAY", "WAYLAND_DISPLAY",
                      "XDG_RUNTIME_DIR", "TERM", c.asked ? "SDL_LOGGING=1" : "SDL_LOGGING"},
                     "exec \"$0\" blocks.gif >listing.txt");
    test_support::TerminalJobReport report;
    ASSERT_TRUE(job->Finish(report, 20));
    EXPECT_EQ(report.exit_status, 0);
    const std::string shown = terminal_.output().substr(before);
    if (!c.asked) {
      EXPECT_EQ(shown, "");
      continue;
    }
    // libwayland-client complains that XDG_RUNTIME_DIR is not set.
    EXPECT_NE(shown.find("XDG_RUNTIME_DIR"), std::string::npos) << shown;
    for (std::size_t at = 0; at < shown.size();) {
      const std::size_t end = shown.find('\n', at);
      EXPECT_EQ(shown.compare(at, 9, "maskgen: "), 0) << shown.substr(at, end - at);
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
}

}  // namespace
