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
std::unique_ptr<Display> StartSdlWindow(const std::string&) {
  return nullptr;
}

}  // namespace maskgen

#else

#include <SDL.h>
#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "maskgen/screen/display_colour.h"
#include "maskgen/screen/frame.h"

namespace maskgen {
namespace {

// The SDL functions the window uses, resolved by name from the library loaded at run time.
// Their types come from SDL's own declarations, so a mismatch cannot compile.
#define MASKGEN_SDL_FUNCTIONS(X)                                                                \
  X(SDL_SetHint)                                                                                \
  X(SDL_Init)                                                                                   \
  X(SDL_Quit)                                                                                   \
  X(SDL_GetCurrentVideoDriver)                                                                  \
  X(SDL_GetDisplayUsableBounds)                                                                 \
  X(SDL_CreateWindow)                                                                           \
  X(SDL_DestroyWindow)                                                                          \
  X(SDL_CreateRenderer)                                                                         \
  X(SDL_DestroyRenderer) X(SDL_RenderSetLogicalSize) X(SDL_CreateTexture) X(SDL_DestroyTexture) \
      X(SDL_UpdateTexture) X(SDL_SetRenderDrawColor) X(SDL_RenderClear) X(SDL_RenderCopy)       \
          X(SDL_RenderPresent) X(SDL_PollEvent) X(SDL_PumpEvents) X(SDL_SetWindowTitle)

struct SdlLibrary {
#define MASKGEN_SDL_POINTER(name) decltype(&::name) name = nullptr;
  MASKGEN_SDL_FUNCTIONS(MASKGEN_SDL_POINTER)
#undef MASKGEN_SDL_POINTER
  bool loaded = false;
};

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

bool DriverShowsNothing(const char* driver) {
  return driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
         std::strcmp(driver, "dummy") == 0;
}

class SdlWindow final : public Display {
 public:
  explicit SdlWindow(std::string picture_name) : picture_name_(std::move(picture_name)) {}
  ~SdlWindow() override {
    Close();
    sdl.SDL_Quit();
  }
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  void ShowMode(bool graphics) override {
    graphics_ = graphics;
    if (!graphics) Close();
  }

  void ShowFrame(const std::uint8_t* frame, const std::uint8_t* palette) override {
    if (!graphics_) return;
    if (window_ == nullptr && !Open()) return;
    std::uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
      const Rgb c = PaletteColour(palette, static_cast<std::uint8_t>(i));
      colours[i] =
          0xFF000000u | (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue;
    }
    for (std::size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = colours[frame[i]];
    sdl.SDL_UpdateTexture(texture_, nullptr, pixels_.data(), kFrameWidth * 4);
    Redraw();
  }

  DisplayEvent PollEvent() override {
    if (window_ == nullptr) return DisplayEvent::None;
    SDL_Event event;
    bool redraw = false;
    DisplayEvent result = DisplayEvent::None;
    while (result == DisplayEvent::None && sdl.SDL_PollEvent(&event) == 1) {
      // Closing the window also queues SDL_QUIT right behind its close event; one report is
      // enough, and with SDL's signal handlers off nothing else sends SDL_QUIT.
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

  bool HasEvents() const override { return window_ != nullptr; }
  bool PictureOnView() const override { return window_ != nullptr; }

  void ShowNextStep(NextStep step) override {
    step_ = step;
    if (window_ != nullptr) sdl.SDL_SetWindowTitle(window_, Title().c_str());
  }

 private:
  bool Open() {
    SDL_Rect screen{0, 0, kFrameWidth, kFrameHeight};
    sdl.SDL_GetDisplayUsableBounds(0, &screen);
    const WindowSize size = WindowSizeFor(screen.w, screen.h);
    sdl.SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    window_ = sdl.SDL_CreateWindow(Title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   size.width, size.height, SDL_WINDOW_RESIZABLE);
    if (window_ != nullptr) renderer_ = sdl.SDL_CreateRenderer(window_, -1, 0);
    if (window_ != nullptr && renderer_ == nullptr) {
      renderer_ = sdl.SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer_ != nullptr) {
      // The logical size keeps the 4:3 shape at any window size, with black bars if need be.
      sdl.SDL_RenderSetLogicalSize(renderer_, kFrameWidth, kFrameHeight);
      texture_ = sdl.SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, kFrameWidth, kFrameHeight);
    }
    if (texture_ == nullptr) {
      Close();  // no window after all: the run goes on with nothing shown
      return false;
    }
    pixels_.assign(kFrameSize, 0);
    return true;
  }

  std::string Title() const { return WindowTitle(picture_name_, step_); }

  void Redraw() {
    sdl.SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl.SDL_RenderClear(renderer_);
    sdl.SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    sdl.SDL_RenderPresent(renderer_);
  }

  void Close() {
    if (texture_ != nullptr) sdl.SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) sdl.SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) {
      sdl.SDL_DestroyWindow(window_);
      sdl.SDL_PumpEvents();  // hands the destruction to the display server now
    }
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    pixels_.clear();
    pixels_.shrink_to_fit();
  }

  std::string picture_name_;
  NextStep step_ = NextStep::MarkBackground;
  bool graphics_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<std::uint32_t> pixels_;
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

std::unique_ptr<Display> StartSdlWindow(const std::string& picture_name) {
  if (!LoadSdl()) return nullptr;
  sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (sdl.SDL_Init(SDL_INIT_VIDEO) != 0) {
    sdl.SDL_Quit();
    return nullptr;
  }
  if (DriverShowsNothing(sdl.SDL_GetCurrentVideoDriver())) {
    sdl.SDL_Quit();
    return nullptr;
  }
  return std::make_unique<SdlWindow>(picture_name);
}

}  // namespace maskgen

#endif
