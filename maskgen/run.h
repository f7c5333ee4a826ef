// The run of maskgen from start-up to exit status: the parameter check, the picture shown in
// its own colours, the background scanned and marked between two pauses, the display back to
// text, and the mask file written beside the picture with its listing.
#pragma once

#include "maskgen/picture/palette.h"
#include "maskgen/picture/lzw_decoder.h"
#include "maskgen/screen/display.h"

namespace maskgen {

// Exit statuses of the run's own ways out; the failure stop exits with its error code, a user
// break with 255, SIGTERM and SIGHUP with 128 + the signal number.
inline constexpr int kStatusDone = 0;
// No parameter, a file that is not GIF87, or a picture of which nothing could be drawn.
inline constexpr int kStatusRejected = 1;

// Where the decoder's rows go in a run: the frame's PutRow.
RowSink FrameRows();

// The frame as the image a picture of its width is decoded into, in place.
InPlaceImage FrameInPlace();

// The palette handed to the screen: entries 1 to 255 from the picture's palette; entry 0 is
// black, so colour index 0, the background, always shows black.
Palette ScreenPalette(const Palette& picture);

// Runs the program on its command line and returns the exit status. `display` shows the frame
// (null: nothing shows it); it is set after the screen's start-up.
int RunMaskgen(int argc, const char* const* argv, Display* display = nullptr);

}  // namespace maskgen
