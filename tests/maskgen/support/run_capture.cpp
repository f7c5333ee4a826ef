/*
 * Redirects maskgen's standard output to a temporary file, and its failure stop to an exception,
 * for as long as the capture or catcher object lives.
 */
#include "run_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "maskgen/process/text_file.h"
#include "maskgen/screen/console.h"
#include "support/temp_dir.h"

namespace test_support {
namespace {

void ThrowStop(int code, maskgen::CodeSite at) {
  throw Stopped{code, at};
}

}  // namespace

StandardOutputCapture::StandardOutputCapture() {
  const char* base = std::getenv("TMPDIR");
  path_ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/maskgen-stdout-XXXXXX";
  // mkstemp writes the chosen name over the X's in `path_`, which Text() and the destructor then
  // use.
  fd_ = mkstemp(path_.data());
  maskgen::StandardOutput().Discard();
  maskgen::StandardOutput().Attach(fd_);
}

StandardOutputCapture::~StandardOutputCapture() {
  // The console is reset while the descriptor it was attached to is still open.
  maskgen::ResetConsole();
  if (fd_ >= 0) close(fd_);
  unlink(path_.c_str());
}

std::string StandardOutputCapture::Text() const {
  return ReadFile(path_);
}

StopCatcher::StopCatcher() {
  maskgen::SetFailureStopHook(&ThrowStop);
}
StopCatcher::~StopCatcher() {
  maskgen::SetFailureStopHook(nullptr);
}

}  // namespace test_support
