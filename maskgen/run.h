// The run of maskgen from start-up to exit status: the parameter check, the picture shown in
// its own colours, the background scanned and marked between two pauses, the display back to
// text, and the mask file written beside the picture with its listing.
#pragma once

#include <cstdint>

#include "maskgen/screen/display.h"

namespace maskgen {

// Exit statuses of the run's own ways out; the failure stop exits with its error code, a user
// break with 255, SIGTERM and SIGHUP with 128 + the signal number.
inline constexpr int kStatusDone = 0;
// No parameter, a file that is not GIF87, or a picture of which nothing could be drawn.
inline constexpr int kStatusRejected = 1;

inline constexpr int kScreenPaletteBytes = 768;

// The palette handed to the screen: entries 1 to 255 from GifPalette; entry 0 is never
// written, so colour index 0, the background, always shows black.
const std::uint8_t* ScreenPalette();
void FillScreenPalette();

// Runs the program on its command line and returns the exit status. `display` shows the frame
// (null: nothing shows it); it is set after the screen's start-up.
int RunMaskgen(int argc, const char* const* argv, Display* display = nullptr);

// Back to the state at program start, for tests.
void ResetRun();

}  // namespace maskgen
