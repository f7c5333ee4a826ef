// Code page 437 as UTF-8: the glyphs of the PC's screen, checked against glibc's own table for
// the upper half, and no byte left that a terminal would take as a control.
#include "maskgen/screen/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <set>
#include <string>
#include <vector>

namespace {

std::string Glyph(int byte) {
  const std::uint8_t b = static_cast<std::uint8_t>(byte);
  return maskgen::Cp437ToUtf8({&b, 1});
}

TEST(Cp437Test, Glyphs) {
  const std::pair<int, const char*> cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x02, "\u263B"}, {0x07, "\u2022"}, {0x08, "\u25D8"},
      {0x09, "\u25CB"}, {0x0A, "\u25D9"}, {0x0D, "\u266A"}, {0x0F, "\u263C"}, {0x10, "\u25BA"},
      {0x13, "\u203C"}, {0x14, "\u00B6"}, {0x15, "\u00A7"}, {0x1A, "\u2192"}, {0x1B, "\u2190"},
      {0x1F, "\u25BC"}, {0x20, " "},      {0x41, "A"},      {0x7E, "~"},      {0x7F, "\u2302"},
      {0x80, "\u00C7"}, {0x82, "\u00E9"}, {0x9E, "\u20A7"}, {0xB0, "\u2591"}, {0xDB, "\u2588"},
      {0xE0, "\u03B1"}, {0xF9, "\u2219"}, {0xFD, "\u00B2"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const auto& [byte, want] : cases) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(Glyph(byte), want);
  }
  const std::vector<std::uint8_t> mixed = {'G', 0x1B, '[', 0x00, 0xFF};
  EXPECT_EQ(maskgen::Cp437ToUtf8(mixed), "G\u2190[ \u00A0");
  EXPECT_EQ(maskgen::Cp437ToUtf8({}), "");
}

TEST(Cp437Test, PrintableAsciiStaysAsItIs) {
  for (int byte = 0x20; byte <= 0x7E; ++byte) {
    ASSERT_EQ(Glyph(byte), std::string(1, static_cast<char>(byte))) << byte;
  }
}

// glibc's IBM437 converter maps 00h to 7Fh to ASCII controls, but its upper half is the PC's.
TEST(Cp437Test, TheUpperHalfIsGlibcs) {
  const iconv_t converter = ::iconv_open("UTF-8", "IBM437");
  ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1)) << "glibc's IBM437 converter is missing";
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char in = static_cast<char>(byte);
    char out[8] = {};
    char* in_at = &in;
    char* out_at = out;
    std::size_t in_left = 1;
    std::size_t out_left = sizeof out;
    ASSERT_NE(::iconv(converter, &in_at, &in_left, &out_at, &out_left),
              static_cast<std::size_t>(-1));
    EXPECT_EQ(Glyph(byte), std::string(out, out_at)) << byte;
  }
  ::iconv_close(converter);
}

// Every byte but 00h and 20h (both a space) has a glyph of its own, and none of them holds a C0
// control, DEL or a C1 control (U+0080 to U+009F, C2 80 to C2 9F in UTF-8).
TEST(Cp437Test, NoGlyphIsAControl) {
  std::set<std::string> seen;
  for (int byte = 0x01; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(byte);
    const std::string glyph = Glyph(byte);
    ASSERT_FALSE(glyph.empty());
    for (std::size_t i = 0; i < glyph.size(); ++i) {
      const auto c = static_cast<unsigned char>(glyph[i]);
      EXPECT_GE(c, 0x20);
      EXPECT_NE(c, 0x7F);
      if (c == 0xC2 && i + 1 < glyph.size()) {
        EXPECT_GE(static_cast<unsigned char>(glyph[i + 1]), 0xA0);
      }
    }
    EXPECT_TRUE(seen.insert(glyph).second) << "the glyph of another byte";
  }
}

}  // namespace
