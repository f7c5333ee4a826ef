#include "maskgen/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "maskgen/frame/frame.h"
#include "maskgen/mask/background_scan.h"
#include "maskgen/mask/mask_file.h"
#include "maskgen/mask/picture_names.h"
#include "maskgen/picture/gif_reader.h"
#include "maskgen/picture/lzw_in_place.h"
#include "maskgen/process/code_sites.h"
#include "maskgen/process/error_line.h"
#include "maskgen/process/failure_stop.h"
#include "maskgen/process/text_file.h"
#include "maskgen/screen/key_pause.h"
#include "maskgen/screen/rejection.h"
#include "maskgen/screen/screen.h"

namespace maskgen {
namespace {

// A shell pattern such as *.gif hands over many names, and only the first is read.
void NoteIgnoredWords(int argc) {
  // The program's own name and the picture's are not counted: an argc of 4 leaves 2 ignored words,
  // an argc of 2 none.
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
  // The opened name is longer only when something was appended: "photo" opened as "photo.gif"
  // reports ".gif" as added.
  if (opened.size() > parameter.size() && opened.starts_with(parameter)) {
    line += " (" + opened.substr(parameter.size()) + " added to a name without a dot)";
  }
  WriteErrorLine(line + ": " + std::strerror(error_number));
  // Only these two errors say that the name leads to no file; after a refused permission, say, the
  // hint about options would mislead.
  const bool names_no_file = error_number == ENOENT || error_number == ENOTDIR;
  if (names_no_file && parameter.starts_with('-')) {
    WriteErrorLine(std::string(parameter) +
                   " is taken as a picture's name; for help: maskgen --help");
  }
}

// A directory given as the picture (maskgen /tmp, maskgen art.d) is a slip of the command line,
// not a file operation that failed: the run had no picture to read.
bool NamesADirectory(std::string_view parameter) {
  struct stat info;
  return ::stat(std::string(parameter).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A name as the shell takes it back in a suggested command: as it is when it holds only
// characters that the shell leaves alone, otherwise in single quotes; "./" before a leading '-'
// so that convert does not take it for an option.
std::string ShellWord(const std::string& name) {
  std::string word = name.starts_with('-') ? "./" + name : name;
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789._/+-") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  for (const char ch : word) {
    if (ch == '\'') {
      quoted += "'\\''";
    } else {
      quoted += ch;
    }
  }
  return quoted + "'";
}

// The name of the cropped copy: the picture's name without a .gif of any case, then 640.gif.
std::string CroppedName(const std::string& name) {
  std::string stem = name;
  if (stem.size() > 4) {
    std::string end = stem.substr(stem.size() - 4);
    for (char& ch : end) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    if (end == ".gif") stem.resize(stem.size() - 4);
  }
  return stem + "640.gif";
}

// What becomes of a picture larger than the frame, which the rows are written into one after
// the other: a wider row's end wraps into the rows below it, rows from 480 on fall off the
// frame's bottom. Either way the mask does not describe the picture as it is, so the line gives
// the command for a copy that it does describe.
std::string LargerPictureLine(const std::string& name, int width, int height) {
  const bool wider = width > kFrameWidth;
  const bool taller = height > kFrameHeight;
  std::string line = name + " is " + std::to_string(width) + " \u00D7 " + std::to_string(height);
  line += wider && taller ? ", larger than the frame: "
          : wider         ? ", wider than the frame: "
                          : ", taller than the frame: ";
  if (wider) line += "each row's end past column 640 wraps into the rows below it";
  if (wider && taller) line += ", and ";
  if (taller) line += "its rows from 480 on are cut";
  return line + "; for a mask that matches the picture, crop it: convert " + ShellWord(name) +
         " -crop 640x480+0+0 +repage GIF87:" + ShellWord(CroppedName(name));
}

int Finish(Screen& screen, int status) {
  if (screen.GraphicsModeOn()) screen.SetGraphicsMode(false);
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

// Ties the frame's margins to what the decoder needs on either side of the image, so that a change
// to one of them alone stops the build.
static_assert(kRoomBeforeFrame >= lzw::kInPlaceRoomBefore &&
                  kRoomAfterFrame >= lzw::InPlaceRoomAfter(kFrameWidth),
              "the frame has the room a picture decoded into it needs");

InPlaceImage FrameInPlace() {
  return {FrameWithRoom(), kFrameWidth, kFrameSize, kRoomBeforeFrame, kRoomAfterFrame, &ClaimFrame};
}

Palette ScreenPalette(const Palette& picture) {
  Palette shown = picture;
  // Three bytes to an entry: bytes 0 to 2 are entry 0, and entry 1 starts at byte 3. The picture's
  // own palette stays as it was, since `shown` is a copy.
  std::fill_n(shown.begin(), 3, std::uint8_t{0});
  return shown;
}

int RunMaskgen(int argc, const char* const* argv, Display* display) {
  NullDisplay no_display;
  Screen screen(display != nullptr ? *display : no_display);

  if (argc < 2) {
    StandardOutput().Write("Error! No parameters on command line\r\n", kSiteNoParameter);
    WriteErrorLine("missing PICTURE (maskgen --help for help)");
    return Finish(screen, kStatusRejected);
  }
  const std::string_view parameter = argv[1];
  NoteIgnoredWords(argc);

  screen.SetGraphicsMode(true);
  // A picture as wide as the frame is decoded straight into it.
  const InPlaceImage frame = FrameInPlace();
  const GifReading reading = LoadGif(PictureFileName(parameter), 0, FrameRows(), &frame);
  const GifResult result = reading.result;
  if (result == GifResult::OpenFailed) {
    const int error_number = reading.open_error;
    screen.SetGraphicsMode(false);
    if (NamesADirectory(parameter)) {
      WriteErrorLine(std::string(parameter) + " is a directory; name a picture");
      return Finish(screen, kStatusRejected);
    }
    ReportOpenFailure(parameter, reading.opened_name, error_number);
    return Finish(screen, ErrorCodeFromErrno(error_number));
  }
  if (reading.header_refused) {
    ShowRejection(screen, reading.held);
    WriteErrorLine(RefusalLine(reading.opened_name, reading.header.Held()));
    return Finish(screen, kStatusRejected);
  }
  const ResultFacts& facts = Facts(result);
  if (facts.drawn == Drawn::Nothing) {
    screen.SetGraphicsMode(false);
    WriteErrorLine(reading.opened_name + ": nothing drawn, " + std::string(facts.words) +
                   "; no mask file written");
    return Finish(screen, kStatusRejected);
  }

  screen.display().ShowNextStep(NextStep::MarkBackground);
  screen.SetPalette(ScreenPalette(reading.palette));
  WaitKeyOnPicture(screen.display());
  ScanRuns();
  screen.display().ShowNextStep(NextStep::WriteMask);
  screen.PresentFrame();
  WaitKeyOnPicture(screen.display());
  screen.SetGraphicsMode(false);

  if (reading.width > kFrameWidth || reading.height > kFrameHeight) {
    WriteErrorLine(LargerPictureLine(reading.opened_name, reading.width, reading.height));
  }
  if (facts.drawn == Drawn::Partly) {
    WriteErrorLine("warning: the picture data of " + reading.opened_name + " is damaged (" +
                   std::string(facts.words) + "); the rows not drawn count as background");
  }
  const std::string mask_name = MaskFileName(parameter);
  // The frame is no longer shown, and its pages are resident: the outputs' buffers lie there.
  const std::span<std::uint8_t> frame_bytes(FrameBytes(), kFrameSize);
  if (WriteMaskFile(mask_name, parameter, Runs(), reading.identity, screen.display(),
                    frame_bytes) == MaskOutcome::IsThePicture) {
    WriteErrorLine("the mask file " + mask_name + " is the picture " + reading.opened_name +
                   " itself; nothing written");
    return Finish(screen, kStatusRejected);
  }
  return Finish(screen, kStatusDone);
}

}  // namespace maskgen
