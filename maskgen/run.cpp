#include "maskgen/run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "maskgen/mask/background_scan.h"
#include "maskgen/mask/mask_file.h"
#include "maskgen/picture/gif_reader.h"
#include "maskgen/picture/lzw_in_place.h"
#include "maskgen/mask/picture_names.h"
#include "maskgen/process/code_sites.h"
#include "maskgen/process/error_line.h"
#include "maskgen/process/failure_stop.h"
#include "maskgen/process/text_file.h"
#include "maskgen/screen/rejection.h"
#include "maskgen/frame/frame.h"
#include "maskgen/screen/screen.h"
#include "maskgen/screen/key_pause.h"

namespace maskgen {
namespace {

// A shell pattern such as *.gif hands over many names, and only the first is read.
void NoteIgnoredWords(int argc) {
  const int ignored = argc - 2;
  if (ignored <= 0) return;
  WriteErrorLine(std::to_string(ignored) + (ignored == 1 ? " more word" : " more words") +
                 " ignored: maskgen takes one picture a run; for many: "
                 "printf '%s\\0' *.gif | xargs -0 -n 1 maskgen");
}

// The two ways a name typed at the prompt opens something else than the user meant: a name
// without a dot gets an extension, and an option that maskgen does not know is a name.
void ReportOpenFailure(std::string_view parameter, const std::string& opened, int error_number) {
  std::string line = "cannot open " + opened;
  if (opened.size() > parameter.size() && opened.starts_with(parameter)) {
    line += " (" + opened.substr(parameter.size()) + " added to a name without a dot)";
  }
  WriteErrorLine(line + ": " + std::strerror(error_number));
  const bool names_no_file = error_number == ENOENT || error_number == ENOTDIR;
  if (names_no_file && parameter.starts_with('-')) {
    WriteErrorLine(std::string(parameter) +
                   " is taken as a picture's name; for help: maskgen --help");
  }
}

int Finish(int status) {
  if (GraphicsModeOn()) SetGraphicsMode(false);
  StandardOutput().Flush(kSiteFinalFlush);
  RunExitCleanups();
  return status;
}

}  // namespace

RowSink FrameRows() {
  return {[](void*, const std::uint8_t* row, std::uint16_t y, std::uint16_t width,
             std::int32_t offset) { PutRow(row, y, width, offset); },
          nullptr};
}

static_assert(kRoomBeforeFrame >= lzw::kInPlaceRoomBefore &&
                  kRoomAfterFrame >= lzw::InPlaceRoomAfter(kFrameWidth),
              "the frame has the room a picture decoded into it needs");

InPlaceImage FrameInPlace() {
  return {FrameWithRoom(), kFrameWidth, kFrameSize, kRoomBeforeFrame, kRoomAfterFrame, &ClaimFrame};
}

Palette ScreenPalette(const Palette& picture) {
  Palette shown = picture;
  std::fill_n(shown.begin(), 3, std::uint8_t{0});
  return shown;
}

int RunMaskgen(int argc, const char* const* argv, Display* display) {
  InitScreen();
  SetDisplay(display);

  if (argc < 2) {
    StandardOutput().Write("Error! No parameters on command line\r\n", kSiteNoParameter);
    return Finish(kStatusRejected);
  }
  const std::string_view parameter = argv[1];
  NoteIgnoredWords(argc);

  SetGraphicsMode(true);
  // A picture as wide as the frame is decoded straight into it.
  const InPlaceImage frame = FrameInPlace();
  const GifReading reading = LoadGif(PictureFileName(parameter), 0, FrameRows(), &frame);
  const GifResult result = reading.result;
  if (result == GifResult::OpenFailed) {
    const int error_number = reading.open_error;
    SetGraphicsMode(false);
    ReportOpenFailure(parameter, reading.opened_name, error_number);
    return Finish(ErrorCodeFromErrno(error_number));
  }
  if (reading.header_refused) {
    ShowRejection(reading.held);
    WriteErrorLine(RefusalLine(reading.opened_name, reading.header.Held()));
    return Finish(kStatusRejected);
  }
  const ResultFacts& facts = Facts(result);
  if (facts.drawn == Drawn::Nothing) {
    SetGraphicsMode(false);
    WriteErrorLine(reading.opened_name + ": nothing drawn, " + std::string(facts.words) +
                   "; no mask file written");
    return Finish(kStatusRejected);
  }

  CurrentDisplay().ShowNextStep(NextStep::MarkBackground);
  SetPalette(ScreenPalette(reading.palette));
  WaitKeyOnPicture();
  ScanRuns();
  CurrentDisplay().ShowNextStep(NextStep::WriteMask);
  PresentFrame();
  WaitKeyOnPicture();
  SetGraphicsMode(false);

  if (reading.width > kFrameWidth || reading.height > kFrameHeight) {
    WriteErrorLine(reading.opened_name + " is " + std::to_string(reading.width) + " \u00D7 " +
                   std::to_string(reading.height) + "; the mask covers its top-left " +
                   std::to_string(std::min<int>(reading.width, kFrameWidth)) + " \u00D7 " +
                   std::to_string(std::min<int>(reading.height, kFrameHeight)));
  }
  if (facts.drawn == Drawn::Partly) {
    WriteErrorLine("warning: the picture data of " + reading.opened_name + " is damaged (" +
                   std::string(facts.words) + "); the rows not drawn count as background");
  }
  const std::string mask_name = MaskFileName(parameter);
  // The frame is no longer shown, and its pages are resident: the outputs' buffers lie there.
  const std::span<std::uint8_t> frame_bytes(FrameBytes(), kFrameSize);
  if (WriteMaskFile(mask_name, parameter, Runs(), reading.identity, frame_bytes) ==
      MaskOutcome::IsThePicture) {
    WriteErrorLine("the mask file " + mask_name + " is the picture " + reading.opened_name +
                   " itself; nothing written");
    return Finish(kStatusRejected);
  }
  return Finish(kStatusDone);
}

}  // namespace maskgen
