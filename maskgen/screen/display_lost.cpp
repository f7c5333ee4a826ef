#include "maskgen/screen/display_lost.h"

#include <string>

#include "maskgen/error_line.h"
#include "maskgen/failure_stop.h"

namespace maskgen {

void StopAsDisplayLost(const char* what, CodeSite at) {
  WriteErrorLine(std::string(what) + "; no mask file was written");
  FailureStop(kErrorDisplayLost, at);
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

namespace maskgen {
namespace {

int OnConnectionBroken(Display*) {
  StopAsDisplayLost("the display went away (the connection to it broke)", kSiteDisplayBroken);
}

int OnRequestRefused(Display*, XErrorEvent* error) {
  const std::string what = "the display refused a request of the window (X error " +
                           std::to_string(static_cast<int>(error->error_code)) + ")";
  StopAsDisplayLost(what.c_str(), kSiteDisplayRefused);
}

}  // namespace

void WatchXConnection() {
  // SDL loads Xlib with dlopen when its x11 driver starts; this finds the same copy, or none.
  void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (xlib == nullptr) return;
  const auto set_io_handler =
      reinterpret_cast<decltype(&::XSetIOErrorHandler)>(::dlsym(xlib, "XSetIOErrorHandler"));
  const auto set_error_handler =
      reinterpret_cast<decltype(&::XSetErrorHandler)>(::dlsym(xlib, "XSetErrorHandler"));
  // SDL sets handlers of its own only around the few requests it expects to fail, and puts
  // back what was there before, which from now on is these.
  if (set_io_handler != nullptr) set_io_handler(&OnConnectionBroken);
  if (set_error_handler != nullptr) set_error_handler(&OnRequestRefused);
  // The handle stays open: the handlers live as long as Xlib does.
}

}  // namespace maskgen

#endif
