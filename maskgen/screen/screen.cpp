/*
 * Turning graphics on clears the frame before the display is told; loading a palette presents the
 * frame again at once.
 */
#include "maskgen/screen/screen.h"

#include "maskgen/frame/frame.h"

namespace maskgen {

void Screen::SetGraphicsMode(bool on) {
  if (on) ClearFrame();
  graphics_ = on;
  display_.ShowMode(on);
}

void Screen::SetPalette(const Palette& table) {
  palette_ = table;
  PresentFrame();
}

void Screen::PresentFrame() {
  display_.ShowFrame(FrameWithRoom(), palette_.data());
}

}  // namespace maskgen
