// The built program on real pictures, one run per way out: the exact bytes of the listing and
// of the mask file, the exit status, what goes to standard error, and an earlier mask file left
// as it was whenever no new mask is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/gif_fixtures.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

using gif_fixtures::Bytes;
using test_support::DirectoryEntries;
using test_support::FileExists;
using test_support::ReadFile;
using test_support::RunMaskgen;
using test_support::TempDir;
using test_support::WriteFile;

constexpr const char* kOldMask = "// an earlier mask\r\n{}\r\n";

std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A 4 x 2 image at the top left of the frame, colours 0 to 3 in a map of four entries, with the
// raster data given as LZW codes of minimum code size 2 (4 is the clear code, 5 the end code).
gif_fixtures::Picture SmallPicture(const std::vector<int>& codes) {
  gif_fixtures::Picture picture;
  picture.screen_width = 640;
  picture.screen_height = 480;
  picture.global_map = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  picture.width = 4;
  picture.height = 2;
  picture.raster = gif_fixtures::LzwData(2, codes);
  return picture;
}

// Everything up to the image separator: header and global map.
Bytes HeaderOf(const gif_fixtures::Picture& picture) {
  const Bytes whole = gif_fixtures::Build(picture);
  return Bytes(whole.begin(), whole.begin() + 13 + static_cast<long>(picture.global_map.size()));
}

// Row 0 of the 4 x 2 image drawn as 1 1 1 1, row 1 not: one run from offset 4 to the end.
constexpr const char* kRowZeroMask =
    "// This Is the MAsk File of pic.gif\r\n// Nb of lines:1\r\n{  4, 307196,\r\n}\r\n";
constexpr const char* kRowZeroListing =
    "Nb of lines:1\r\n X=4 Y=0 Start=4 Len=307196 (Y-1)+-307192\r\n";

TEST(ProgramWaysOutTest, NoParameterIsAnErrorAndTouchesNothing) {
  TempDir dir;
  const auto run = RunMaskgen({}, dir.path());
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "Error! No parameters on command line\r\n");
  EXPECT_EQ(run.err, "maskgen: missing PICTURE (maskgen --help for help)\n");
  EXPECT_TRUE(DirectoryEntries(dir.path()).empty());
}

TEST(ProgramWaysOutTest, EachWayOutGivesItsStatusListingAndMask) {
  struct Case {
    const char* name;
    std::string picture;  // the bytes of pic.gif; absent when empty
    int status;
    std::string out;   // standard output, exactly
    std::string err;   // a piece of standard error; empty: nothing there
    const char* mask;  // the new mask file, exactly; null: the earlier one stays
  };
  const auto small = [](const std::vector<int>& codes) {
    return Text(gif_fixtures::Build(SmallPicture(codes)));
  };
  gif_fixtures::Picture ends_after_descriptor = SmallPicture({});
  ends_after_descriptor.raster.clear();
  ends_after_descriptor.after_image.clear();
  gif_fixtures::Picture bad_code_size = SmallPicture({});
  bad_code_size.raster = {9, 1, 0, 0};
  const Bytes header = HeaderOf(SmallPicture({}));
  const Bytes short_map(header.begin(), header.begin() + 13 + 7);
  Bytes no_image = header;
  no_image.push_back(0x3B);

  const Case kCases[] = {
      {"decoded whole, no background", test_support::EncodeGif(test_support::FramePicture(7)), 0,
       "Nb of lines:0\r\n", "",
       "// This Is the MAsk File of pic.gif\r\n// Nb of lines:0\r\n{}\r\n"},
      // Rows 1 1 1 1 and 0 2 3 0: the undrawn rest of row 0 joins column 0 of row 1.
      {"decoded whole, the 4 x 2 image", small({4, 1, 1, 1, 1, 0, 2, 3, 0, 5}), 0,
       "Nb of lines:2\r\n"
       " X=4 Y=0 Start=4 Len=637 (Y-1)+-306553\r\n"
       " X=3 Y=1 Start=643 Len=306557 (Y-1)+639\r\n",
       "",
       "// This Is the MAsk File of pic.gif\r\n// Nb of lines:2\r\n"
       "{  4, 637,\r\n  643, 306557,\r\n}\r\n"},
      // A picture of the shared corpus, 2 x 2, rows 1 0 and 0 1.
      {"decoded whole, the corpus's 2 x 2 picture",
       ReadFile(PROJECT_ROOT "/tests/maskgen/data/igif_2x2_87.gif"), 0,
       "Nb of lines:2\r\n"
       " X=1 Y=0 Start=1 Len=640 (Y-1)+-306557\r\n"
       " X=2 Y=1 Start=642 Len=306558 (Y-1)+641\r\n",
       "",
       "// This Is the MAsk File of pic.gif\r\n// Nb of lines:2\r\n"
       "{  1, 640,\r\n  642, 306558,\r\n}\r\n"},
      {"picture missing", "", 2, "", "cannot open pic.gif: No such file or directory", nullptr},
      {"not GIF87", small({4, 1, 1, 1, 1, 5}).replace(3, 3, "89a"), 1,
       "\r\n  Error! This is not an GIF87 file.\r\n   GIF89a\r\n", "reads GIF87a only", nullptr},
      {"file ends after the descriptor (result 1)",
       Text(gif_fixtures::Build(ends_after_descriptor)), 1, "", "nothing drawn", nullptr},
      {"global map cut short (result 2)", Text(short_map), 1, "", "nothing drawn", nullptr},
      {"code size 9 (result 7)", Text(gif_fixtures::Build(bad_code_size)), 1, "", "nothing drawn",
       nullptr},
      {"no image (result 8)", Text(no_image), 1, "", "nothing drawn", nullptr},
      {"data ended (result 3)", small({4, 1, 1, 1, 1}), 0, kRowZeroListing, "damaged",
       kRowZeroMask},
      {"code above the free code (result 4)", small({4, 1, 1, 1, 1, 15}), 0, kRowZeroListing,
       "damaged", kRowZeroMask},
      {"free code first after a clear (result 5)", small({4, 1, 1, 1, 1, 4, 6}), 0, kRowZeroListing,
       "damaged", kRowZeroMask},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (!c.picture.empty()) WriteFile(dir / "pic.gif", c.picture);
    WriteFile(dir / "pic.MSK", kOldMask);
    const auto run = RunMaskgen({"pic.gif"}, dir.path());
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.out, c.out);
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
      EXPECT_EQ(run.err.find('\r'), std::string::npos) << "a line of its own ends with LF alone";
    }
    EXPECT_EQ(ReadFile(dir / "pic.MSK"), c.mask != nullptr ? c.mask : kOldMask);
    std::vector<std::string> want_entries = {"pic.MSK"};
    if (!c.picture.empty()) want_entries.push_back("pic.gif");
    EXPECT_EQ(DirectoryEntries(dir.path()), want_entries) << "a temporary file was left";
  }
}

}  // namespace
