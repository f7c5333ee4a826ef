#include "maskgen/screen/display_choice.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "maskgen/process/error_line.h"
#include "maskgen/process/signals.h"
#include "maskgen/screen/key_pause.h"
#include "maskgen/screen/sdl_window.h"
#include "maskgen/screen/terminal_picture.h"
#include "maskgen/screen/terminal_type.h"
#include "maskgen/screen/window_note.h"

namespace maskgen {
namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

// Without a display server or a driver asked for, SDL could only try the console's own
// graphics, which someone logged in from elsewhere would never see.
bool WindowMayOpen() {
  return WindowBuiltIn() &&
         (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("SDL_VIDEODRIVER"));
}

// The picture goes to standard output, so it must be a terminal that can show it.
bool TerminalShowsPicture() {
  return isatty(STDOUT_FILENO) == 1 && TerminalCanShowPicture(std::getenv("TERM"));
}

// The picture goes first, so that the pause hands the terminal back with the shell's screen
// on view; on the way back the pause takes the terminal before the picture returns to it.
void SuspendDisplay() {
  SuspendWindowNote();
  SuspendTerminalPicture();
  SuspendPauseMode();
}

void ResumeDisplay() {
  ResumePauseMode();
  ResumeTerminalPicture();
  ResumeWindowNote();
}

// Why the window did not start, in the words of a line on standard error, or "" when nothing
// needs saying.
std::string RefusalWords(WindowRefusal refusal) {
  switch (refusal) {
    case WindowRefusal::DisplaySilent: {
      const char* display = std::getenv("DISPLAY");
      return std::string("the display ") + (display != nullptr ? display : "") + " did not answer";
    }
    case WindowRefusal::NoRoom:
      return "too little memory for the window";
    case WindowRefusal::None:
      break;
  }
  return "";
}

}  // namespace

std::unique_ptr<Display> ChooseDisplay(const std::string& picture_name) {
  std::unique_ptr<Display> display;
  WindowRefusal refusal = WindowRefusal::None;
  if (WindowMayOpen()) {
    WindowStart start = StartSdlWindow(picture_name);
    display = std::move(start.display);
    refusal = start.refusal;
  }
  if (display == nullptr && TerminalShowsPicture()) {
    display = std::make_unique<TerminalPicture>(TerminalColoursFor(std::getenv("COLORTERM")),
                                                picture_name);
  }
  if (refusal != WindowRefusal::None) {
    WriteErrorLine(RefusalWords(refusal) + (display != nullptr
                                                ? "; showing the picture in the terminal"
                                                : "; going on without showing the picture"));
  }
  return display;
}

void RegisterSuspendHooks() {
  SetSuspendHooks(&SuspendDisplay, &ResumeDisplay);
}

}  // namespace maskgen
