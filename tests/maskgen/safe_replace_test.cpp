// The safe replace on its own: new content reaches the name whole, the file it replaces keeps
// its permissions, no temporary is left beside it, and a file that must be kept is not touched.
#include "maskgen/replace/safe_replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using test_support::DirectoryEntries;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

constexpr maskgen::CodeSite kOpenAt{0x7F00, 0x0010};
constexpr maskgen::CodeSite kCloseAt{0x7F00, 0x0020};
constexpr maskgen::CodeSite kNameAt{0x7F00, 0x0030};

// The ASSERT macros return only from this helper, so after a failed open or a short write the
// replacement is not placed, while the calling test goes on to its own checks.
void WriteAndPlace(int fd, const std::string& text) {
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  maskgen::PlaceReplacement(fd, kCloseAt, kNameAt);
}

TEST(SafeReplace, NewContentTakesTheNameWholeAndNothingIsLeftBeside) {
  struct Case {
    const char* name;
    bool existing;
    mode_t mode;  // of the file replaced
  };
  const Case kCases[] = {
      {"a new file", false, 0},
      {"an existing file keeps its permissions", true, 0640},
      {"an existing read-only file", true, 0444},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string target = dir / "pic.MSK";
    ino_t old_inode = 0;
    if (c.existing) {
      // Were the three new bytes written over this text without cutting it, its tail would remain
      // and the read below would differ.
      WriteFile(target, "the earlier mask, longer than the new one");
      ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
      struct stat before;
      ASSERT_EQ(::stat(target.c_str(), &before), 0);
      old_inode = before.st_ino;
    }
    WriteAndPlace(maskgen::OpenReplacement(target, {}, ".msk", kOpenAt), "new");
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"pic.MSK"});
    struct stat after;
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    if (c.existing) {
      // The mask drops the file type bits and keeps the permission, set-id and sticky bits, so the
      // value can be compared with what chmod was given.
      EXPECT_EQ(after.st_mode & 07777, c.mode);
      EXPECT_NE(after.st_ino, old_inode) << "the old file is replaced, not rewritten";
    }
  }
}

TEST(SafeReplace, AFileToKeepIsNeitherOpenedNorChanged) {
  TempDir dir;
  const std::string picture = dir / "pic.gif";
  WriteFile(picture, "GIF87a picture bytes");
  // The relative target is looked up in the link's own directory, so pic.MSK leads to pic.gif
  // beside it.
  ASSERT_EQ(::symlink("pic.gif", (dir / "pic.MSK").c_str()), 0);
  struct stat info;
  ASSERT_EQ(::stat(picture.c_str(), &info), 0);
  // Device and inode together identify the file whichever name leads to it, so both names in the
  // loop below stand for the file to keep.
  const maskgen::FileIdentity keep{true, info.st_dev, info.st_ino, picture};
  for (const std::string& name : {picture, dir / "pic.MSK"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(maskgen::OpenReplacement(name, keep, ".msk", kOpenAt), -1);
    // The content is read again because opening the file with truncation would already have
    // emptied it, even if no write followed.
    EXPECT_EQ(ReadFile(picture), "GIF87a picture bytes");
    EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"pic.MSK", "pic.gif"}));
  }
}

}  // namespace
