#include <gtest/gtest.h>

#include "maskgen/picture_names.h"

namespace maskgen {
namespace {

// The mask file goes beside the picture: the last path component decides.
TEST(MaskFileNameTest, TakesTheStemOfTheLastComponent) {
  struct Case {
    const char* parameter;
    const char* mask;
  };
  const Case kCases[] = {
      {"PIC.GIF", "PIC.MSK"},
      {"pic.gif", "pic.MSK"},
      {"PIC.", "PIC.MSK"},
      {"A.B.GIF", "A.MSK"},
      {"PIC", "PIC.MSK"},
      {"art/pic.gif", "art/pic.MSK"},
      {"../pic.gif", "../pic.MSK"},
      {"../pic", "../pic.MSK"},
      {".pic.gif", ".pic.MSK"},
      {"dir.d/pic", "dir.d/pic.MSK"},  // a dot in a directory does not count
      {"/abs/path.x/Pic.Gif", "/abs/path.x/Pic.MSK"},
      {"./.hidden", "./.hidden.MSK"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.parameter);
    EXPECT_EQ(MaskFileName(c.parameter), c.mask);
  }
}

}  // namespace
}  // namespace maskgen
