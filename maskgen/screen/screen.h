// The screen of one run: the frame shown through a display, in the palette loaded last. The
// run owns it: it switches it to the picture and back to text, loads the palette and has the
// frame shown again after the scan; the display behind it is told of each.
#pragma once

#include <cstdint>

#include "maskgen/picture/palette.h"
#include "maskgen/screen/display.h"

namespace maskgen {

class Screen {
 public:
  // `display` shows the frame for as long as the screen lives.
  explicit Screen(Display& display) : display_(display) {}
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // On: the display shows the frame and every pixel is colour 0. Off: back to text.
  void SetGraphicsMode(bool on);
  bool GraphicsModeOn() const { return graphics_; }
  // Loads all 256 entries (the table is not kept or changed).
  void SetPalette(const Palette& table);
  // Asks the display to show the frame as it is now (after the scan has marked it).
  void PresentFrame();
  const Palette& palette() const { return palette_; }
  Display& display() const { return display_; }

 private:
  Display& display_;
  Palette palette_{};
  bool graphics_ = false;
};

}  // namespace maskgen
