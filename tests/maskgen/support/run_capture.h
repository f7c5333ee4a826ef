// Points maskgen's standard output at a temporary file for one test, and reads back what
// reached the file. The failure stop can be turned into an exception the test catches.
#pragma once

#include <string>

#include "maskgen/process/failure_stop.h"

namespace test_support {

class StandardOutputCapture {
 public:
  StandardOutputCapture();
  ~StandardOutputCapture();
  StandardOutputCapture(const StandardOutputCapture&) = delete;
  StandardOutputCapture& operator=(const StandardOutputCapture&) = delete;

  // What the program has handed to the system so far (its buffer is not flushed).
  std::string Text() const;

 private:
  std::string path_;
  int fd_ = -1;
};

// Thrown by the failure stop while a StopCatcher lives.
struct Stopped {
  int code;
  maskgen::CodeSite at;
};

class StopCatcher {
 public:
  StopCatcher();
  ~StopCatcher();
};

}  // namespace test_support
