#include "maskgen/screen/window_memory.h"

#include <sys/mman.h>

#include "maskgen/process/code_sites.h"
#include "maskgen/process/failure_stop.h"

namespace maskgen {
namespace {

int call_depth = 0;

// The library has given up in the middle of a call; its state is not to be trusted, so
// nothing of it runs again: the stop ends the process from here, as the handler of a broken
// connection does.
void OnAbortInsideTheLibrary(int) {
  StopForWindowMemory();
}

}  // namespace

bool RoomFree(std::size_t bytes) {
  // Under an address-space limit the reservation counts as any mapping does; with no pages
  // touched and none reserved in the swap, it costs nothing else.
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) return false;
  munmap(block, bytes);
  return true;
}

void StopForWindowMemory() {
  FailureStop(kErrorOutOfMemory, kSiteWindowMemory);
}

WindowLibraryCall::WindowLibraryCall(std::size_t room) {
  if (room > 0 && !RoomFree(room)) StopForWindowMemory();
  if (call_depth++ > 0) return;
  struct sigaction stop {};
  stop.sa_handler = &OnAbortInsideTheLibrary;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGABRT, &stop, &previous_);
}

WindowLibraryCall::~WindowLibraryCall() {
  if (--call_depth > 0) return;
  sigaction(SIGABRT, &previous_, nullptr);
}

}  // namespace maskgen
