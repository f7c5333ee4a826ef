#include "maskgen/run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "maskgen/background_scan.h"
#include "maskgen/failure_stop.h"
#include "maskgen/mask_file.h"
#include "maskgen/picture/gif_reader.h"
#include "maskgen/picture_names.h"
#include "maskgen/rejection.h"
#include "maskgen/screen/console.h"
#include "maskgen/screen/frame.h"
#include "maskgen/screen/key_pause.h"

namespace maskgen {
namespace {

constexpr CodeSite kSiteNoParameter{0x0003, 0x0010};
constexpr CodeSite kSiteBeforeMessage{0x0003, 0x0020};
constexpr CodeSite kSiteFinalFlush{0x0003, 0x0030};

// Standard error is not part of what the failure stop watches: a message that cannot be
// written there is dropped.
void WriteErrorText(const std::string& line) {
  StandardOutput().Flush(kSiteBeforeMessage);  // keeps the two streams in order on a terminal
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

void WriteErrorLine(const std::string& text) {
  WriteErrorText("maskgen: " + text + "\r\n");
}

// A hint on what to do instead ends with LF alone, as the lines of other Linux tools do.
void WriteHint(const std::string& text) {
  WriteErrorText("maskgen: " + text + "\n");
}

// Results after which the frame holds nothing of the picture.
bool NothingDrawn(GifResult result) {
  return result == GifResult::NotGif87 || result == GifResult::ShortMap ||
         result == GifResult::BadCodeSize || result == GifResult::NoImage;
}

bool PartlyDrawn(GifResult result) {
  return result == GifResult::DataEnded || result == GifResult::CodeAboveFree ||
         result == GifResult::FreeCodeFirst;
}

std::string WhatIsWrong(GifResult result) {
  switch (result) {
    case GifResult::NotGif87:
      return "the file ends right after the image descriptor";
    case GifResult::ShortMap:
      return "a colour map or the image descriptor is cut short";
    case GifResult::BadCodeSize:
      return "its LZW minimum code size is outside 2 to 8";
    case GifResult::NoImage:
      return "it holds no image";
    default:
      return std::string(Describe(result));
  }
}

int Finish(int status) {
  if (GraphicsModeOn()) SetGraphicsMode(false);
  StandardOutput().Flush(kSiteFinalFlush);
  RunExitCleanups();
  return status;
}

}  // namespace

void InstallRowOutput() {
  RowOutput = &PutRow;
}

Palette ScreenPalette(const Palette& picture) {
  Palette shown = picture;
  std::fill_n(shown.begin(), 3, std::uint8_t{0});
  return shown;
}

int RunMaskgen(int argc, const char* const* argv, Display* display) {
  InitScreen();
  SetDisplay(display);
  InstallRowOutput();

  if (argc < 2) {
    StandardOutput().Write("Error! No parameters on command line\r\n", kSiteNoParameter);
    return Finish(kStatusRejected);
  }
  const std::string_view parameter = argv[1];

  SetGraphicsMode(true);
  const GifReading reading = LoadGif(parameter, 0);
  const GifResult result = reading.result;
  if (result == GifResult::OpenFailed) {
    const int error_number = LastOpenError();
    SetGraphicsMode(false);
    WriteErrorLine("cannot open " + LastOpenedName() + ": " + std::strerror(error_number));
    return Finish(ErrorCodeFromErrno(error_number));
  }
  if (reading.header_refused) {
    ShowRejection(reading.held);
    if (HeldGif89a(reading.held)) {
      WriteHint(
          LastOpenedName() +
          " is a GIF89a picture; maskgen reads GIF87a only (see man maskgen for a GIF87a copy)");
    }
    return Finish(kStatusRejected);
  }
  if (NothingDrawn(result)) {
    SetGraphicsMode(false);
    WriteErrorLine(LastOpenedName() + ": nothing drawn, " + WhatIsWrong(result) +
                   "; no mask file written");
    return Finish(kStatusRejected);
  }

  SetPalette(ScreenPalette(GifPalette));
  WaitKey();
  ScanRuns();
  PresentFrame();
  WaitKey();
  SetGraphicsMode(false);

  if (PartlyDrawn(result)) {
    WriteErrorLine("warning: the picture data of " + LastOpenedName() + " is damaged (" +
                   WhatIsWrong(result) + "); the rows not drawn count as background");
  }
  const std::string mask_name = MaskFileName(parameter);
  if (WriteMaskFile(mask_name, parameter, Runs(), LastOpenedIdentity()) ==
      MaskOutcome::IsThePicture) {
    WriteErrorLine("the mask file " + mask_name + " is the picture " + LastOpenedName() +
                   " itself; nothing written");
    return Finish(kStatusRejected);
  }
  return Finish(kStatusDone);
}

}  // namespace maskgen
