#include "maskgen/screen/sdl_window.h"

#include <algorithm>

namespace maskgen {

WindowSize WindowSizeFor(int screen_width, int screen_height) {
  const int k = std::max(1, std::min(screen_width / 640, screen_height / 480));
  return WindowSize{640 * k, 480 * k};
}

std::string WindowTitle(const std::string& picture_name, NextStep step) {
  return "maskgen - " + picture_name + " - " + std::string(NextStepWords(step));
}

}  // namespace maskgen

#ifndef MASKGEN_WINDOW

namespace maskgen {

bool WindowBuiltIn() {
  return false;
}
WindowStart StartSdlWindow(const std::string&) {
  return {};
}

}  // namespace maskgen

#else

#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "maskgen/frame/frame.h"
#include "maskgen/process/code_sites.h"
#include "maskgen/screen/display_colour.h"
#include "maskgen/screen/display_lost.h"
#include "maskgen/screen/window_memory.h"
#include "maskgen/screen/x_answer.h"

namespace maskgen {
namespace {

// The SDL functions the window uses, resolved by name from the library loaded at run time.
// Their types come from SDL's own declarations, so a mismatch cannot compile.
#define MASKGEN_SDL_FUNCTIONS(X)    \
  X(SDL_SetHint)                    \
  X(SDL_LogSetOutputFunction)       \
  X(SDL_GetWindowSize)              \
  X(SDL_SetHintWithPriority)        \
  X(SDL_Init)                       \
  X(SDL_Quit)                       \
  X(SDL_GetCurrentVideoDriver)      \
  X(SDL_GetDisplayUsableBounds)     \
  X(SDL_CreateWindow)               \
  X(SDL_DestroyWindow)              \
  X(SDL_GetWindowSurface)           \
  X(SDL_UpdateWindowSurface)        \
  X(SDL_CreateRGBSurfaceWithFormat) \
  X(SDL_FreeSurface)                \
  X(SDL_FillRect)                   \
  X(SDL_UpperBlitScaled)            \
  X(SDL_PollEvent)                  \
  X(SDL_PumpEvents)                 \
  X(SDL_SetWindowTitle)

struct SdlLibrary {
#define MASKGEN_SDL_POINTER(name) decltype(&::name) name = nullptr;
  MASKGEN_SDL_FUNCTIONS(MASKGEN_SDL_POINTER)
#undef MASKGEN_SDL_POINTER
  bool loaded = false;
};

// Module state: the library is loaded once a process, and the handlers of a lost display and
// of an abort inside it reach it.
SdlLibrary sdl;

constexpr const char* kSdlLibraryName = "libSDL2-2.0.so.0";

bool LoadSdl() {
  if (sdl.loaded) return true;
  void* library = ::dlopen(kSdlLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  bool complete = true;
#define MASKGEN_SDL_RESOLVE(name)                                          \
  sdl.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
  complete = complete && sdl.name != nullptr;
  MASKGEN_SDL_FUNCTIONS(MASKGEN_SDL_RESOLVE)
#undef MASKGEN_SDL_RESOLVE
  // The library stays loaded even when incomplete: unloading code that may have started
  // threads or registered handlers is riskier than keeping a few pages mapped.
  sdl.loaded = complete;
  return complete;
}

// The libraries' own lines, when the user asks for them with SDL_LOGGING, go to standard error
// as the program's own do: "maskgen: " and the words, in one write. Otherwise they are dropped,
// so that nothing unprefixed reaches the user's terminal or log.
bool LibraryLogAsked() {
  const char* asked = std::getenv("SDL_LOGGING");
  return asked != nullptr && asked[0] != '\0';
}

void WriteLibraryLine(const char* format, va_list arguments) {
  static char line[512];
  constexpr char kPrefix[] = "maskgen: ";
  constexpr std::size_t kPrefixSize = sizeof kPrefix - 1;
  std::memcpy(line, kPrefix, kPrefixSize);
  const int n =
      std::vsnprintf(line + kPrefixSize, sizeof line - kPrefixSize - 1, format, arguments);
  if (n < 0) return;
  std::size_t size = kPrefixSize + std::min<std::size_t>(n, sizeof line - kPrefixSize - 2);
  while (size > kPrefixSize && line[size - 1] == '\n') --size;
  line[size++] = '\n';
  if (::write(STDERR_FILENO, line, size) < 0) return;  // a line that cannot go is dropped
}

void WriteLibraryLineOf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  WriteLibraryLine(format, arguments);
  va_end(arguments);
}

void OnSdlLog(void*, int, SDL_LogPriority, const char* message) {
  if (LibraryLogAsked()) WriteLibraryLineOf("%s", message);
}

// libwayland-client writes its complaints (such as "error: XDG_RUNTIME_DIR is invalid or not
// set in the environment.") to standard error itself, through a handler of its own. SDL's
// Wayland driver loads the library by this name and so finds this copy, handler and all.
void OnWaylandLog(const char* format, va_list arguments) {
  if (LibraryLogAsked()) WriteLibraryLine(format, arguments);
}

void QuietLibraryLogs() {
  sdl.SDL_LogSetOutputFunction(&OnSdlLog, nullptr);
  void* wayland = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
  if (wayland == nullptr) return;  // SDL cannot use Wayland either
  using WaylandLogHandler = void (*)(const char*, va_list);
  const auto set_handler =
      reinterpret_cast<void (*)(WaylandLogHandler)>(::dlsym(wayland, "wl_log_set_handler_client"));
  if (set_handler != nullptr) set_handler(&OnWaylandLog);
  // The handle stays open, so the handler lives as long as the library.
}

bool DriverShowsNothing(const char* driver) {
  return driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
         std::strcmp(driver, "dummy") == 0;
}

// The largest 4:3 rectangle in the middle of a surface of that size: where the frame goes, with
// black bars beside or above it when the window's shape is another.
SDL_Rect FrameRect(int width, int height) {
  const double scale = std::min(width / double{kFrameWidth}, height / double{kFrameHeight});
  const int w = std::max(1, static_cast<int>(kFrameWidth * scale + 0.5));
  const int h = std::max(1, static_cast<int>(kFrameHeight * scale + 0.5));
  return SDL_Rect{(width - w) / 2, (height - h) / 2, w, h};
}

// The bytes of a surface of 32-bit pixels of that size.
std::size_t SurfaceBytes(int width, int height) {
  return std::size_t{4} * static_cast<std::size_t>(std::max(width, 1)) *
         static_cast<std::size_t>(std::max(height, 1));
}

// What the window's opening takes: its frame, its surface, the redraw that follows.
std::size_t OpenRoom(WindowSize size) {
  return kWindowOpenRoom + SurfaceBytes(kFrameWidth, kFrameHeight) +
         3 * SurfaceBytes(size.width, size.height);
}

// The window draws into its own surface, which SDL's x11 driver hands to the server as an
// image: no renderer and no OpenGL, whose drivers reserve address space far beyond what the
// window needs and do not survive running out of it.
class SdlWindow final : public Display {
 public:
  explicit SdlWindow(std::string picture_name) : picture_name_(std::move(picture_name)) {}
  ~SdlWindow() override { Quit(); }
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // The end of graphics mode ends SDL too, before the run goes on to the mask: from then on
  // no SDL or X call is left to meet a display that went away, not even at the program's exit.
  void ShowMode(bool graphics) override {
    graphics_ = graphics;
    if (!graphics) Quit();
  }

  void ShowFrame(const std::uint8_t* frame, const std::uint8_t* palette) override {
    if (!graphics_ || !started_) return;
    if (window_ == nullptr && !Open()) return;
    const WindowLibraryCall call(RedrawRoom());
    std::uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
      const Rgb c = PaletteColour(palette, static_cast<std::uint8_t>(i));
      colours[i] = (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue;
    }
    auto* rows = static_cast<std::uint8_t*>(frame_->pixels);
    for (int y = 0; y < kFrameHeight; ++y) {
      auto* row =
          reinterpret_cast<std::uint32_t*>(rows + static_cast<std::ptrdiff_t>(y) * frame_->pitch);
      const std::uint8_t* indices = frame + static_cast<std::ptrdiff_t>(y) * kFrameWidth;
      for (int x = 0; x < kFrameWidth; ++x) row[x] = colours[indices[x]];
    }
    Redraw();
  }

  DisplayEvent PollEvent() override {
    if (window_ == nullptr) return DisplayEvent::None;
    const WindowLibraryCall call(RedrawRoom());
    SDL_Event event;
    bool redraw = false;
    DisplayEvent result = DisplayEvent::None;
    while (result == DisplayEvent::None && sdl.SDL_PollEvent(&event) == 1) {
      if (event.type == SDL_QUIT) {
        // Closing the window queues no quit (see StartSdlWindow), and SDL's signal handlers
        // are off: what is left is SDL's report that the display itself is gone, as its
        // Wayland driver gives when the compositor's connection ends.
        StopAsDisplayLost("the display went away", kSiteDisplayQuit);
      }
      if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) result = DisplayEvent::Close;
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          redraw = true;
        }
      } else if (event.type == SDL_KEYDOWN && KeyEndsPause(event.key.keysym.sym)) {
        result = DisplayEvent::Key;
      }
    }
    if (redraw && result == DisplayEvent::None) Redraw();
    return result;
  }

  bool PictureOnView() const override { return window_ != nullptr; }

  std::optional<TerminalNote> NoteForTerminal() const override {
    return TerminalNote{Title(), step_};
  }

  // SDL did not start after all: there is nothing for the destructor to end.
  void Abandon() { started_ = false; }

  void ShowNextStep(NextStep step) override {
    step_ = step;
    if (window_ == nullptr) return;
    const std::string title = Title();
    const WindowLibraryCall call(kWindowCallRoom);
    sdl.SDL_SetWindowTitle(window_, title.c_str());
  }

 private:
  // What a redraw may take: SDL makes the window's surface anew after a resize, as large as the
  // window, and hands it to the server as an image.
  std::size_t RedrawRoom() const {
    int width = 0, height = 0;
    sdl.SDL_GetWindowSize(window_, &width, &height);
    return kWindowCallRoom + 2 * SurfaceBytes(width, height);
  }

  // Without room for the window, its frame and its surface, the window does not open and the
  // run goes on with nothing shown. (The start asked for that room already, for a window of one
  // frame's size, so only a larger window or memory taken since meets this.)
  bool Open() {
    const std::string title = Title();
    SDL_Rect screen{0, 0, kFrameWidth, kFrameHeight};
    sdl.SDL_GetDisplayUsableBounds(0, &screen);
    const WindowSize size = WindowSizeFor(screen.w, screen.h);
    if (!RoomFree(OpenRoom(size))) {
      return false;
    }
    const WindowLibraryCall call(kWindowCallRoom);
    frame_ = sdl.SDL_CreateRGBSurfaceWithFormat(0, kFrameWidth, kFrameHeight, 32,
                                                SDL_PIXELFORMAT_RGB888);
    if (frame_ != nullptr) {
      window_ = sdl.SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     size.width, size.height, SDL_WINDOW_RESIZABLE);
    }
    if (window_ == nullptr || sdl.SDL_GetWindowSurface(window_) == nullptr) {
      Close();  // no window after all: the run goes on with nothing shown
      return false;
    }
    return true;
  }

  std::string Title() const { return WindowTitle(picture_name_, step_); }

  // The window's surface is made anew by SDL after a resize, so it is asked for every time; a
  // surface that cannot be had (memory ran out) leaves the window as it was.
  void Redraw() {
    SDL_Surface* surface = sdl.SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    sdl.SDL_FillRect(surface, nullptr, 0);
    SDL_Rect target = FrameRect(surface->w, surface->h);
    // A scaled blit between two surfaces of one format copies the nearest source pixel.
    sdl.SDL_UpperBlitScaled(frame_, nullptr, surface, &target);
    sdl.SDL_UpdateWindowSurface(window_);
  }

  void Close() {
    if (window_ != nullptr) {
      sdl.SDL_DestroyWindow(window_);
      sdl.SDL_PumpEvents();  // hands the destruction to the display server now
    }
    if (frame_ != nullptr) sdl.SDL_FreeSurface(frame_);
    window_ = nullptr;
    frame_ = nullptr;
  }

  void Quit() {
    if (!started_) return;
    const WindowLibraryCall call(kWindowCallRoom);
    Close();
    sdl.SDL_Quit();
    started_ = false;
  }

  std::string picture_name_;
  NextStep step_ = NextStep::MarkBackground;
  bool graphics_ = false;
  bool started_ = true;  // SDL's video runs, as StartSdlWindow left it
  SDL_Window* window_ = nullptr;
  SDL_Surface* frame_ = nullptr;  // the frame in the window's colours, 640 x 480
};

}  // namespace

bool WindowBuiltIn() {
  return true;
}

bool KeyEndsPause(std::int32_t keycode) {
  switch (keycode) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
      return false;
    default:
      return true;
  }
}

// The connection the display was greeted on, closed once SDL has made its own or given up
// (x_answer.h).
class GreetingConnection {
 public:
  GreetingConnection() = default;
  GreetingConnection(const GreetingConnection&) = delete;
  GreetingConnection& operator=(const GreetingConnection&) = delete;
  ~GreetingConnection() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
};

WindowStart StartSdlWindow(const std::string& picture_name) {
  if (!LoadSdl()) return {};
  QuietLibraryLogs();
  GreetingConnection greeting;
  const char* x_display = std::getenv("DISPLAY");
  if (x_display != nullptr && x_display[0] != '\0') {
    DropUnreadableCookieFile();
    if (AskXDisplay(x_display, kDisplayAnswerSeconds, &greeting.fd) == XAnswer::Silent) {
      return {nullptr, WindowRefusal::DisplaySilent};
    }
  }
  if (!RoomFree(kWindowStartRoom + OpenRoom(WindowSize{kFrameWidth, kFrameHeight}))) {
    return {nullptr, WindowRefusal::NoRoom};
  }
  sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The user's close is a window event alone, so that a quit event means the display ended.
  sdl.SDL_SetHintWithPriority(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0", SDL_HINT_OVERRIDE);
  // Without this, SDL may back the window's surface with a texture of an OpenGL renderer.
  sdl.SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
  WatchXConnection();
  auto window = std::make_unique<SdlWindow>(picture_name);  // before SDL: no memory taken after
  {
    // The room was asked for above; a start that fails, for want of it or otherwise, leaves
    // no window and the run goes on.
    const WindowLibraryCall call(0);
    if (sdl.SDL_Init(SDL_INIT_VIDEO) != 0 || DriverShowsNothing(sdl.SDL_GetCurrentVideoDriver())) {
      window->Abandon();
      sdl.SDL_Quit();
      return {};
    }
  }
  return {std::move(window), WindowRefusal::None};
}

}  // namespace maskgen

#endif
