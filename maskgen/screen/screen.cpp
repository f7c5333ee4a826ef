#include "maskgen/screen/screen.h"

#include "maskgen/frame/frame.h"

namespace maskgen {
namespace {

struct Screen {
  Palette palette{};
  bool graphics = false;
  Display* display = nullptr;
};

Screen screen;
NullDisplay null_display;

}  // namespace

void InitScreen() {
  ClearFrame();
  screen = Screen{};
}

void ResetScreen() {
  ResetFrame();
  screen = Screen{};
}

void SetGraphicsMode(bool on) {
  if (on) ClearFrame();
  screen.graphics = on;
  CurrentDisplay().ShowMode(on);
}

bool GraphicsModeOn() {
  return screen.graphics;
}

void SetPalette(const Palette& table) {
  screen.palette = table;
  CurrentDisplay().ShowFrame(FrameWithRoom(), screen.palette.data());
}

void PresentFrame() {
  CurrentDisplay().ShowFrame(FrameWithRoom(), screen.palette.data());
}

const std::uint8_t* PaletteBytes() {
  return screen.palette.data();
}

void SetDisplay(Display* display) {
  screen.display = display;
}

Display& CurrentDisplay() {
  return screen.display != nullptr ? *screen.display : null_display;
}

}  // namespace maskgen
