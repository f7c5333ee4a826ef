// Memory for the window's libraries. SDL and Xlib do not survive running out of memory: Xlib
// asserts on a reply that its own allocation lost, and aborts. So they are reached only with
// room to spare: SDL starts only when a generous block of address space is free (enough to
// open the window too, so that a window that starts also opens), and every later call into
// them is made only when room is still free for what it may take, or the run ends through the
// failure stop for memory. An abort that still comes from inside those calls ends the same
// way, never as SIGABRT: the handler is in place only while the program is inside one of them,
// where an abort can only be the library giving up, and the stop it runs takes no memory and
// never returns into the library.
#pragma once

#include <csignal>
#include <cstddef>

namespace maskgen {

// What SDL's start (its video driver, Xlib, the connection, the libraries they load) may
// take, with room to spare (about 8 MB of address space with SDL's x11 driver here).
inline constexpr std::size_t kWindowStartRoom = std::size_t{16} << 20;
// What the window's opening and its first drawing may take, beside its surfaces (about 7 MB
// with SDL's x11 driver here).
inline constexpr std::size_t kWindowOpenRoom = std::size_t{12} << 20;
// What one call into the window's libraries takes, beside any surface it makes.
inline constexpr std::size_t kWindowCallRoom = std::size_t{2} << 20;

// True when `bytes` of address space can be had now: a block of that size is reserved, with
// no memory behind it, and given back at once.
bool RoomFree(std::size_t bytes);

// Stops the run with error 203 at the window's memory site: "maskgen: out of memory".
[[noreturn]] void StopForWindowMemory();

// Held around each call into the window's libraries: on construction, stops the run when
// `room` is not free (0 asks for none); while held, an abort (SIGABRT) ends the run through the
// same stop. Nested holds share the outermost one's handler.
class WindowLibraryCall {
 public:
  explicit WindowLibraryCall(std::size_t room);
  ~WindowLibraryCall();
  WindowLibraryCall(const WindowLibraryCall&) = delete;
  WindowLibraryCall& operator=(const WindowLibraryCall&) = delete;

 private:
  struct sigaction previous_ {};
};

}  // namespace maskgen
