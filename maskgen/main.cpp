// maskgen PICTURE: finds the background of a GIF87a picture and writes it as a mask file.
#include <string_view>

#include "maskgen/process/code_sites.h"
#include "maskgen/process/failure_stop.h"
#include "maskgen/process/signals.h"
#include "maskgen/process/text_file.h"
#include "maskgen/run.h"
#include "maskgen/screen/display_choice.h"
#include "maskgen/screen/key_pause.h"

namespace {

constexpr std::string_view kHelpText =
    "Usage: maskgen PICTURE\n"
    "       maskgen --help | -h | --version\n"
    "\n"
    "Reads the first image of the GIF87a picture PICTURE into a 640 x 480 frame of\n"
    "colour indices, finds its background (every run of colour index 0, reading the\n"
    "frame as one line, row after row), writes the runs to the mask file STEM.MSK\n"
    "beside the picture and lists them on standard output. Only the first word\n"
    "counts; any word but --help, -h and --version is a picture name (a picture\n"
    "named -h is ./-h).\n"
    "\n"
    "STEM is PICTURE up to the last dot of its last path component that is not\n"
    "the component's first character. When the component has no such dot,\n"
    "PICTURE.GIF is opened, or PICTURE.gif when only that exists.\n"
    "\n"
    "When standard input is the terminal and maskgen runs in the foreground, it\n"
    "pauses until a new key is pressed, but only where there is something to see:\n"
    "twice while the picture is on view, as read and with its background marked,\n"
    "and after every 20 runs listed when more follow and the listing goes to the\n"
    "terminal. The picture is shown in a window when SDL2 can open one on the\n"
    "display (DISPLAY, WAYLAND_DISPLAY), or else in the terminal when standard\n"
    "output is one and TERM names a terminal with 8 colours or more and cursor\n"
    "addressing (not vt100 or dumb). With standard input a file, a pipe or\n"
    "/dev/null (maskgen PICTURE </dev/null) it never waits.\n"
    "\n"
    "Exit status:\n"
    "  0         mask file written (damaged picture data too, with a warning)\n"
    "  1         no PICTURE, not a GIF87 file, or nothing of the picture drawn\n"
    "  2 to 203  a file operation failed or memory ran out, the status naming the\n"
    "            failure: 2 not found, 5 no access, 101 disk full, 203 no memory\n"
    "  255       user break: Ctrl-C, or the window closed\n"
    "  129, 143  ended by SIGHUP or SIGTERM\n";

constexpr std::string_view kVersionText = "maskgen " PROJECT_VERSION_STRING "\n";

int PrintOptionText(std::string_view text) {
  maskgen::StandardOutput().Write(text, maskgen::kSiteOptionText);
  maskgen::StandardOutput().Flush(maskgen::kSiteOptionFlush);
  return maskgen::kStatusDone;
}

}  // namespace

int main(int argc, char** argv) {
  maskgen::ReopenClosedStandardDescriptors();
  maskgen::RegisterSuspendHooks();
  maskgen::InstallSignalHandlers();
  // --help, -h and --version count only as the first word; any other word is a picture name.
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") return PrintOptionText(kHelpText);
  if (first == "--version") return PrintOptionText(kVersionText);
  // Only a run on a picture shows anything, and only one whose pauses wait for the user: any
  // other run has no display at all, and loads or starts nothing of one.
  const std::unique_ptr<maskgen::Display> display =
      argc > 1 && maskgen::PausesAreInteractive() ? maskgen::ChooseDisplay(argv[1]) : nullptr;
  return maskgen::RunMaskgen(argc, argv, display.get());
}
