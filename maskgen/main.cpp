// maskgen PICTURE: finds the background of a GIF87a picture and writes it as a mask file.
#include <string_view>

#include "maskgen/failure_stop.h"
#include "maskgen/run.h"
#include "maskgen/screen/console.h"
#include "maskgen/signals.h"

namespace {

constexpr maskgen::CodeSite kSiteOptionText{0x0007, 0x0010};
constexpr maskgen::CodeSite kSiteOptionFlush{0x0007, 0x0020};

constexpr std::string_view kHelpText =
    "Usage: maskgen PICTURE\r\n"
    "       maskgen --help | --version\r\n"
    "\r\n"
    "Reads the first image of the GIF87a picture PICTURE into a 640 x 480 frame, finds\r\n"
    "its background (the runs of colour index 0, reading the frame row after row) and\r\n"
    "writes them to the mask file STEM.MSK beside the picture, listing them on\r\n"
    "standard output.\r\n"
    "\r\n"
    "STEM is the last part of PICTURE up to its first dot (a leading dot does not\r\n"
    "count). Without such a dot PICTURE.GIF is opened, or PICTURE.gif when only that\r\n"
    "exists.\r\n"
    "\r\n"
    "It pauses with the picture on view, with the marked background on view and\r\n"
    "after every 20 runs of the listing, each time until a key is pressed, but only\r\n"
    "when standard input is a terminal and it runs in the foreground; otherwise it\r\n"
    "never waits. With those pauses it shows the frame in a window when a graphical\r\n"
    "display is there, or else draws it in the terminal.\r\n"
    "\r\n"
    "Exit status: 0 mask file written; 1 no PICTURE, not a GIF87 file, or nothing\r\n"
    "drawn; 2 to 203 the error code of a failed file operation (2 not found, 5 no\r\n"
    "access, 101 disk full); 255 user break (Ctrl-C, or the window closed).\r\n";

constexpr std::string_view kVersionText = "maskgen " PROJECT_VERSION_STRING "\r\n";

int PrintOptionText(std::string_view text) {
  maskgen::StandardOutput().Write(text, kSiteOptionText);
  maskgen::StandardOutput().Flush(kSiteOptionFlush);
  return maskgen::kStatusDone;
}

}  // namespace

int main(int argc, char** argv) {
  maskgen::ReopenClosedStandardDescriptors();
  maskgen::InstallSignalHandlers();
  // --help and --version count only as the first word; any other word is a picture name.
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--help") return PrintOptionText(kHelpText);
  if (first == "--version") return PrintOptionText(kVersionText);
  return maskgen::RunMaskgen(argc, argv);
}
