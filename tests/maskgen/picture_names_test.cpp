// The names one picture parameter gives, in one table: where its stem ends, the picture file it
// opens given the files that exist, and the mask file beside it. The runs of the built program
// that show each rule end to end are in program_names_test.cpp.
#include "maskgen/mask/picture_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace maskgen {
namespace {

constexpr std::size_t kNoDot = std::string_view::npos;

struct Case {
  const char* parameter;
  std::size_t stem_dot;            // StemDotPosition
  std::vector<const char*> files;  // what exists beside "work", where the parameter is read
  const char* opens;               // PictureFileName
  const char* mask;                // MaskFileName
};

const Case kCases[] = {
    // A stem dot in the last component: the picture is opened as named.
    {"PIC.GIF", 3, {}, "PIC.GIF", "PIC.MSK"},
    {"pic.gif", 3, {"pic.gif"}, "pic.gif", "pic.MSK"},
    {"PIC.", 3, {}, "PIC.", "PIC.MSK"},
    // The last dot ends the stem, so pictures that differ after an earlier dot keep apart.
    {"A.B.GIF", 3, {}, "A.B.GIF", "A.B.MSK"},
    {"scan.001.gif", 8, {"scan.001.gif"}, "scan.001.gif", "scan.001.MSK"},
    {"a..gif", 2, {}, "a..gif", "a..MSK"},
    {"art.d/x.y.z", 9, {}, "art.d/x.y.z", "art.d/x.y.MSK"},
    {"a/b.", 3, {}, "a/b.", "a/b.MSK"},
    {"art/pic.gif", 7, {"art/pic.gif"}, "art/pic.gif", "art/pic.MSK"},
    {"../pic.gif", 6, {"../pic.gif"}, "../pic.gif", "../pic.MSK"},
    {"/abs/path.x/Pic.Gif", 15, {}, "/abs/path.x/Pic.Gif", "/abs/path.x/Pic.MSK"},
    // A leading dot is no stem dot; a later one is.
    {".pic.gif", 4, {}, ".pic.gif", ".pic.MSK"},
    {".hidden.gif", 7, {}, ".hidden.gif", ".hidden.MSK"},
    {"a/.b.c.gif", 6, {}, "a/.b.c.gif", "a/.b.c.MSK"},
    {"..", 1, {}, "..", "..MSK"},
    // No stem dot: ".GIF" is added, or ".gif" when only that file exists.
    {"PIC", kNoDot, {}, "PIC.GIF", "PIC.MSK"},
    {"PIC", kNoDot, {"PIC.GIF"}, "PIC.GIF", "PIC.MSK"},
    {"PIC", kNoDot, {"PIC.gif"}, "PIC.gif", "PIC.MSK"},
    {"PIC", kNoDot, {"PIC.GIF", "PIC.gif"}, "PIC.GIF", "PIC.MSK"},
    {"Pic", kNoDot, {"Pic.Gif"}, "Pic.GIF", "Pic.MSK"},  // no other spelling is looked for
    {"art/pic", kNoDot, {"art/pic.gif"}, "art/pic.gif", "art/pic.MSK"},
    {"art/../pic", kNoDot, {"pic.gif"}, "art/../pic.gif", "art/../pic.MSK"},
    {"../pic", kNoDot, {}, "../pic.GIF", "../pic.MSK"},
    {"../pic", kNoDot, {"../pic.gif"}, "../pic.gif", "../pic.MSK"},
    {"../pic", kNoDot, {"../pic.GIF", "../pic.gif"}, "../pic.GIF", "../pic.MSK"},
    {".pic", kNoDot, {}, ".pic.GIF", ".pic.MSK"},
    {"./.hidden", kNoDot, {}, "./.hidden.GIF", "./.hidden.MSK"},
    {"a/.x", kNoDot, {}, "a/.x.GIF", "a/.x.MSK"},
    {".", kNoDot, {}, "..GIF", "..MSK"},
    // A dot in a directory's name counts for nothing.
    {"art.d/pic", kNoDot, {}, "art.d/pic.GIF", "art.d/pic.MSK"},
    {"dir.d/pic", kNoDot, {"dir.d/pic.GIF"}, "dir.d/pic.GIF", "dir.d/pic.MSK"},
    {"dir.v2/pic", kNoDot, {"dir.v2/pic.gif"}, "dir.v2/pic.gif", "dir.v2/pic.MSK"},
    {"a.b/c.d/pic", kNoDot, {}, "a.b/c.d/pic.GIF", "a.b/c.d/pic.MSK"},
    // An empty last component has no stem at all.
    {"art/", kNoDot, {}, "art/.GIF", "art/.MSK"},
    {"", kNoDot, {}, ".GIF", ".MSK"},
};

TEST(PictureNamesTest, StemPictureAndMaskOfEachParameter) {
  for (const Case& c : kCases) {
    std::string files;
    for (const char* file : c.files) files += std::string(" ") + file;
    SCOPED_TRACE(std::string("\"") + c.parameter + "\" with" +
                 (files.empty() ? " nothing" : files));
    EXPECT_EQ(StemDotPosition(c.parameter), c.stem_dot);
    EXPECT_EQ(MaskFileName(c.parameter), c.mask);

    test_support::TempDir dir;
    const std::string work = dir / "work/";
    for (const char* sub : {"work/art", "work/art.d", "work/dir.d", "work/dir.v2", "work/a"}) {
      std::filesystem::create_directories(dir / sub);
    }
    for (const char* file : c.files) test_support::WriteFile(work + file, "a picture");
    EXPECT_EQ(PictureFileName(work + c.parameter), work + c.opens);
  }
}

}  // namespace
}  // namespace maskgen
