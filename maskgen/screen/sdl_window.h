// The frame in a window of its own, through SDL2. SDL2 is not linked: it is loaded when a
// window may open, so a run that cannot show one never pays for it, and a machine without it
// still runs the program (with the terminal picture or no display at all).
//
// The window opens at the first frame shown in graphics mode (after the palette load, so a
// picture that fails to load never flashes a window) and closes when graphics mode ends, SDL
// ending with it. It is 640k x 480k pixels for the largest whole k that fits the screen, the
// frame filling it; when resized, the frame is scaled nearest-neighbour and kept 4:3. It is
// drawn into the window's own surface, never through OpenGL. A key pressed in it ends a pause;
// closing it is the user's break; a display that goes away ends the run (display_lost.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "maskgen/screen/display.h"

namespace maskgen {

// True when this build can show a window at all (it was built with SDL2's headers).
bool WindowBuiltIn();

// Why no window started, where the user is told (WindowStart::refusal).
enum class WindowRefusal {
  None,           // the window started, or it could not and nothing needs saying
  DisplaySilent,  // the X display did not answer within kDisplayAnswerSeconds (x_answer.h)
  NoRoom,         // too little memory was free to start the window's libraries safely
};

struct WindowStart {
  std::unique_ptr<Display> display;
  WindowRefusal refusal = WindowRefusal::None;
};

// Loads SDL2 and starts its video subsystem, opening nothing yet. No display when this build
// has no window, SDL2 is not on the machine or cannot start, its video driver shows nothing to
// anyone ("offscreen", "dummy"), the X display does not answer in time, or memory is short.
// The title is WindowTitle's, for the picture's name as typed and the step last shown (the
// background's marking until told otherwise). SDL's own signal handlers stay off, so Ctrl-C on
// the terminal is still the program's break; SDL's log, and the Wayland library's, stay off
// standard error unless SDL_LOGGING asks for them, and then each line is "maskgen: " and the
// library's words.
WindowStart StartSdlWindow(const std::string& picture_name);

// The window's title: the program, the picture and what the next key does, such as
// "maskgen - pic.gif - press a key to mark the background", then "... to write the mask". The
// dashes are plain hyphens: SDL hands the title to X in the program's locale, which is "C", and
// a window manager would show the bytes of any other character one by one.
std::string WindowTitle(const std::string& picture_name, NextStep step);

struct WindowSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};
// 640k x 480k for the largest whole k with which the window fits a screen of that size; k is
// at least 1 even on a smaller screen.
WindowSize WindowSizeFor(int screen_width, int screen_height);

#ifdef MASKGEN_WINDOW
// Whether a key pressed in the window (an SDL key code) ends a pause: every key does except
// Shift, Ctrl, Alt, AltGr, the logo keys and the lock keys pressed alone, which a PC keyboard
// never hands to a program as a key press either.
bool KeyEndsPause(std::int32_t keycode);
#endif

}  // namespace maskgen
