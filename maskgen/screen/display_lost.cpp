#include "maskgen/screen/display_lost.h"

#include <string>

#include "maskgen/process/failure_stop.h"
#include "maskgen/screen/window_note.h"

namespace maskgen {

void StopAsDisplayLost(const char* what, CodeSite at) {
  EraseWindowNote();  // the stop's line goes on a row of its own
  FailureStopWithLine(kErrorDisplayLost, at, std::string(what) + "; no mask file was written");
}

}  // namespace maskgen

#ifndef MASKGEN_WINDOW

namespace maskgen {

void WatchXConnection() {}

}  // namespace maskgen

#else

// Xlib's declarations come last: its headers define macros (None, Status, Bool) that would
// clash with names of the program's own headers.
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "maskgen/screen/window_memory.h"

namespace maskgen {
namespace {

// What the connection's end was, as xcb keeps it: resolved before the connection opens, as a
// handler that runs once memory has run out could not load them.
struct XcbLookup {
  xcb_connection_t* (*connection_of)(Display*) = nullptr;  // XGetXCBConnection
  int (*error_of)(xcb_connection_t*) = nullptr;            // xcb_connection_has_error
};

XcbLookup xcb_lookup;

void LookUpXcb() {
  void* xlib_xcb = ::dlopen("libX11-xcb.so.1", RTLD_NOW | RTLD_LOCAL);
  void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (xlib_xcb == nullptr || xcb == nullptr) return;
  xcb_lookup.connection_of =
      reinterpret_cast<decltype(xcb_lookup.connection_of)>(::dlsym(xlib_xcb, "XGetXCBConnection"));
  xcb_lookup.error_of =
      reinterpret_cast<decltype(xcb_lookup.error_of)>(::dlsym(xcb, "xcb_connection_has_error"));
}

// xcb ends a connection of its own accord when it cannot have the memory for what the server
// sends: the display is still there, the program is out of memory.
bool EndedForWantOfMemory(Display* display) {
  if (xcb_lookup.connection_of == nullptr || xcb_lookup.error_of == nullptr) return false;
  xcb_connection_t* connection = xcb_lookup.connection_of(display);
  return connection != nullptr &&
         xcb_lookup.error_of(connection) == XCB_CONN_CLOSED_MEM_INSUFFICIENT;
}

int OnConnectionBroken(Display* display) {
  if (EndedForWantOfMemory(display)) StopForWindowMemory();
  StopAsDisplayLost("the display went away (the connection to it broke)", kSiteDisplayBroken);
}

int OnRequestRefused(Display*, XErrorEvent* error) {
  const std::string what = "the display refused a request of the window (X error " +
                           std::to_string(static_cast<int>(error->error_code)) + ")";
  StopAsDisplayLost(what.c_str(), kSiteDisplayRefused);
}

}  // namespace

void WatchXConnection() {
  // Only an X display needs Xlib. SDL loads it with dlopen when its x11 driver starts, and
  // finds this copy then, so the handlers are in place before SDL opens the connection.
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') return;
  void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (xlib == nullptr) return;  // not on this machine, or no memory for it: SDL fails alike
  const auto set_io_handler =
      reinterpret_cast<decltype(&::XSetIOErrorHandler)>(::dlsym(xlib, "XSetIOErrorHandler"));
  const auto set_error_handler =
      reinterpret_cast<decltype(&::XSetErrorHandler)>(::dlsym(xlib, "XSetErrorHandler"));
  // SDL sets an error handler of its own that hands what it does not expect on to the one
  // it found, and others only around the few requests it expects to fail, putting back what
  // was there before: these.
  if (set_io_handler != nullptr) set_io_handler(&OnConnectionBroken);
  if (set_error_handler != nullptr) set_error_handler(&OnRequestRefused);
  LookUpXcb();
  // The handle stays open: the handlers live as long as Xlib does.
}

}  // namespace maskgen

#endif
