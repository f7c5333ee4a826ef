// The screen: the frame shown through a display, with the palette it is shown in. The run
// switches it to the picture and back to text, loads the palette and has the frame shown again
// after the scan; the display behind it is told of each.
#pragma once

#include <cstdint>

#include "maskgen/picture/palette.h"
#include "maskgen/screen/display.h"

namespace maskgen {

// Start-up: the palette is zero, the display is the null display.
void InitScreen();
// On: the display shows the frame and every pixel is colour 0. Off: back to text.
void SetGraphicsMode(bool on);
bool GraphicsModeOn();
// Loads all 256 entries (the table is not kept or changed).
void SetPalette(const Palette& table);
// Asks the display to show the frame as it is now (after the scan has marked it).
void PresentFrame();
// The palette loaded last, kPaletteBytes bytes.
const std::uint8_t* PaletteBytes();

// The display behind the screen; null means the null display. Not owned. The pauses ask it
// for keys, the exit path for nothing: it is set once, as the run starts.
void SetDisplay(Display* display);
Display& CurrentDisplay();

// Back to the state at program start, the frame zero too, for tests.
void ResetScreen();

}  // namespace maskgen
