/*
 * Makes a picture of known block colours as GIF bytes, and replays terminal output into a grid of
 * cells, so that tests can compare expected colours with drawn ones. On the picture side, the
 * pixel indices and the colour map go through the encoder, and the expected block colours are
 * worked out from the same index and map functions. On the terminal side, one pass over the bytes
 * moves a cursor and changes a pen, and each character is stored with the colours the pen has at
 * that moment. Nothing is kept between calls.
 */
#include "display_test_support.h"

#include <algorithm>
#include <cstdio>

namespace display_test {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kStripeWidth = 5;

// Codes of 9 bits for 8-bit pixels. Every pixel is written as its own code, and a clear code
// comes often enough that the decoder's table never fills to 512 entries, so the code width
// never grows: a valid stream that needs no dictionary on the writing side.
constexpr int kMinCodeSize = 8;
// The clear code is 2^8, the first value past the pixel codes, and the end code follows it. Both
// need the ninth bit.
constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
// After a clear the next free code is 258, and 250 pixels add at most 249 entries, 258 to 506,
// which stays below 512.
constexpr int kCodesPerClear = 250;

// Joins codes least significant bit first: 256 in 9 bits gives a zero byte, and its top bit
// becomes bit 0 of the next byte.
class BitPacker {
 public:
  void Put(int code, int width) {
    for (int i = 0; i < width; ++i) {
      if (((code >> i) & 1) != 0) current_ |= static_cast<std::uint8_t>(1u << bits_);
      if (++bits_ == 8) Flush();
    }
  }
  std::string Finish() {
    // A byte only partly filled goes out with its upper bits zero. Without this the end of the
    // last code would be lost.
    if (bits_ > 0) Flush();
    return bytes_;
  }

 private:
  void Flush() {
    bytes_ += static_cast<char>(current_);
    current_ = 0;
    bits_ = 0;
  }
  std::string bytes_;
  std::uint8_t current_ = 0;
  int bits_ = 0;
};

// Low byte first, as GIF stores its words: 640 is 0x0280 and goes out as 0x80, 0x02.
void PutWord(std::string& out, int value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

// A length must fit in one byte, so 600 bytes become blocks of 255, 255 and 90. Empty data gives
// the terminator alone.
std::string SubBlocks(const std::string& data) {
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - at);
    out += static_cast<char>(n);
    out += data.substr(at, n);
  }
  out += '\0';  // block terminator
  return out;
}

// Repeats the top two bits of the level at the bottom, so the range 0 to 63 spreads over 0 to 255:
// 252 is level 63 and gives 255, 128 is level 32 and gives 130.
int Expand(int byte) {
  const int level = byte >> 2;  // the loader keeps the top six bits
  return (level << 2) | (level >> 4);
}

Colour8 MeanOf(Colour8 a, Colour8 b) {
  // Two stripes of equal width: a half rounds up.
  return Colour8{(a.red + b.red + 1) / 2, (a.green + b.green + 1) / 2, (a.blue + b.blue + 1) / 2};
}

std::string DescribeRgb(const Colour8& c) {
  char text[32];
  std::snprintf(text, sizeof text, "%d,%d,%d", c.red, c.green, c.blue);
  return text;
}

}  // namespace

bool IsStripedBlock(int bx, int by) {
  return bx == 1 && by == 1;
}

// Below the top row the index runs from 1 to 4 and changes by one step, wrapping, from block to
// block: (3, 3) gives 1 + 6 % 4 = 3. For the striped block PixelIndex does not use this value.
std::uint8_t BlockIndex(int bx, int by) {
  if (by == 0) return 0;
  return static_cast<std::uint8_t>(1 + (bx + by) % 4);
}

std::uint8_t PixelIndex(int x, int y) {
  const int bx = x / kBlockWidth;
  const int by = y / kBlockHeight;
  // Stripes are counted from the picture's left edge. The block starts at x = 160, stripe 32, so
  // it begins with index 1 and holds sixteen stripes of each index, which makes the plain mean of
  // the two colours exact.
  if (IsStripedBlock(bx, by)) return (x / kStripeWidth) % 2 == 0 ? 1 : 3;
  return BlockIndex(bx, by);
}

std::array<Colour8, 256> FileColours() {
  std::array<Colour8, 256> colours{};
  colours[0] = {200, 100, 48};  // never shown: index 0 is black on screen
  colours[1] = {252, 0, 0};
  colours[2] = {0, 252, 0};
  colours[3] = {0, 0, 252};
  colours[4] = {128, 128, 128};  // level 32, shown as 130
  // Entries 251 to 254 are what indices 4 to 1 turn into after the scan, as 255 - c. Entries not
  // set here stay black.
  colours[251] = {64, 64, 64};   // level 16, shown as 65
  colours[252] = {252, 0, 252};
  colours[253] = {0, 252, 252};
  colours[254] = {252, 252, 0};
  return colours;
}

Colour8 ShownColour(std::uint8_t index) {
  if (index == 0) return Colour8{};
  const Colour8 c = FileColours()[index];
  return Colour8{Expand(c.red), Expand(c.green), Expand(c.blue)};
}

Colour8 BlockColourBeforeScan(int bx, int by) {
  if (IsStripedBlock(bx, by)) return MeanOf(ShownColour(1), ShownColour(3));
  return ShownColour(BlockIndex(bx, by));
}

// Index 4 becomes 251 and shows as 65, 65, 65. The stripes 1 and 3 become 254 and 252, yellow and
// magenta, whose rounded mean is 255, 128, 128.
Colour8 BlockColourAfterScan(int bx, int by) {
  auto marked = [](std::uint8_t c) {
    return ShownColour(c == 0 ? 1 : static_cast<std::uint8_t>(255 - c));
  };
  if (IsStripedBlock(bx, by)) return MeanOf(marked(1), marked(3));
  return marked(BlockIndex(bx, by));
}

// The caller must pass width x height indices, row by row, and sizes that fit in 16 bits; neither
// is checked here.
std::string EncodeGif87(int width, int height, const std::vector<std::uint8_t>& indices,
                        const std::array<Colour8, 256>& colours) {
  std::string gif = "GIF87a";
  PutWord(gif, width);  // logical screen width, height
  PutWord(gif, height);
  gif += '\xF7';  // global map of 256 entries, 8 bits per pixel
  gif += '\0';    // background colour index
  gif += '\0';    // reserved
  for (const Colour8& c : colours) {
    gif += static_cast<char>(c.red);
    gif += static_cast<char>(c.green);
    gif += static_cast<char>(c.blue);
  }
  gif += ',';  // image descriptor: at 0, 0, width x height, no local map, not interlaced
  PutWord(gif, 0);
  PutWord(gif, 0);
  PutWord(gif, width);
  PutWord(gif, height);
  gif += '\0';
  gif += static_cast<char>(kMinCodeSize);
  BitPacker codes;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    // At i = 0 this also puts the clear code that opens the stream; the next ones come before
    // pixels 250, 500 and so on.
    if (i % kCodesPerClear == 0) codes.Put(kClearCode, kMinCodeSize + 1);
    codes.Put(indices[i], kMinCodeSize + 1);
  }
  codes.Put(kEndCode, kMinCodeSize + 1);
  gif += SubBlocks(codes.Finish());
  gif += ';';  // trailer
  return gif;
}

std::string BlockPictureGif() {
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      indices[static_cast<std::size_t>(y) * kWidth + x] = PixelIndex(x, y);
  }
  return EncodeGif87(kWidth, kHeight, indices, FileColours());
}

std::string Describe(const TermColour& colour) {
  switch (colour.kind) {
    case TermColour::Kind::Default:
      return "default";
    case TermColour::Kind::Indexed:
      return "index " + std::to_string(colour.index);
    case TermColour::Kind::Direct:
      return "rgb " + DescribeRgb(colour.rgb);
  }
  return "?";
}

namespace {

// Splits at semicolons and colons, a missing number counting as 0: "38;5;196" gives 38, 5, 196 and
// "1;" gives 1, 0. The result is never empty, since empty text gives a single 0, and callers read
// the first value relying on that.
std::vector<int> SgrParameters(const std::string& text) {
  std::vector<int> values;
  int value = 0;
  bool any = false;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      value = value * 10 + (ch - '0');
      any = true;
    } else if (ch == ';' || ch == ':') {
      values.push_back(value);
      value = 0;
      any = false;
    }
  }
  // The test for an empty list comes before text.back(), which must not be called on empty text.
  if (any || values.empty() || text.back() == ';') values.push_back(value);
  return values;
}

// Applies one colour selector (38, 48 with its following values, or a short form) to colour.
std::size_t ApplyExtendedColour(const std::vector<int>& p, std::size_t i, TermColour& colour) {
  // Returns the position of the last value used, because the caller's loop then steps on by one:
  // for 38, 5, 196 at i = 0 it returns 2.
  if (i + 2 < p.size() && p[i + 1] == 5) {
    colour = TermColour{TermColour::Kind::Indexed, p[i + 2], {}};
    return i + 2;
  }
  if (i + 4 < p.size() && p[i + 1] == 2) {
    colour = TermColour{TermColour::Kind::Direct, 0, {p[i + 2], p[i + 3], p[i + 4]}};
    return i + 4;
  }
  // A selector that is cut short or of another kind ends the whole list, so its values are not
  // read as codes of their own.
  return p.size();
}

// Works from left to right, so a later code overrides an earlier one. Codes that set no colour,
// such as 1 for bold, leave the pen as it is.
void ApplySgr(const std::vector<int>& p, TermCell& pen) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int v = p[i];
    if (v == 0) {
      pen.fg = pen.bg = TermColour{};
    } else if (v == 38) {
      i = ApplyExtendedColour(p, i, pen.fg);
    } else if (v == 48) {
      i = ApplyExtendedColour(p, i, pen.bg);
    } else if (v == 39) {
      pen.fg = TermColour{};
    } else if (v == 49) {
      pen.bg = TermColour{};
    } else if (v >= 30 && v <= 37) {
      pen.fg = TermColour{TermColour::Kind::Indexed, v - 30, {}};
    } else if (v >= 40 && v <= 47) {
      pen.bg = TermColour{TermColour::Kind::Indexed, v - 40, {}};
    } else if (v >= 90 && v <= 97) {
      // The bright colours follow the eight plain ones in the indexed palette: 95 gives index 13.
      pen.fg = TermColour{TermColour::Kind::Indexed, v - 90 + 8, {}};
    } else if (v >= 100 && v <= 107) {
      pen.bg = TermColour{TermColour::Kind::Indexed, v - 100 + 8, {}};
    }
  }
}

}  // namespace

// The cursor may leave the grid: characters there are dropped but still move it, and nothing wraps
// or scrolls. A control sequence or system command without its end stops the replay, and the
// screen so far is returned.
std::vector<std::vector<TermCell>> ReplayTerminal(const std::string& bytes, int columns, int rows) {
  std::vector<std::vector<TermCell>> screen(rows, std::vector<TermCell>(columns));
  TermCell pen;
  int row = 0;
  int column = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char ch = static_cast<unsigned char>(bytes[i]);
    if (ch == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
      if (end >= bytes.size()) break;
      const std::string params = bytes.substr(i + 2, end - i - 2);
      const char final = bytes[end];
      // Sequences that begin with a question mark set private modes, such as hiding the cursor,
      // and are passed over.
      if (params.empty() || params[0] != '?') {
        const std::vector<int> p = SgrParameters(params);
        if (final == 'm') {
          ApplySgr(p, pen);
        } else if (final == 'H') {
          // Positions count from 1, and a missing or zero one means 1: "5;10" gives row 4, column
          // 9 here.
          row = std::max(1, p.size() > 0 ? p[0] : 1) - 1;
          column = std::max(1, p.size() > 1 ? p[1] : 1) - 1;
        } else if (final == 'J' && !p.empty() && p[0] == 2) {
          for (auto& line : screen) {
            // Erased cells take the background the pen has now, not the default one, and the
            // cursor stays where it is.
            for (auto& cell : line) cell = TermCell{" ", TermColour{}, pen.bg};
          }
        } else if (final == 'K' && row >= 0 && row < rows && (p[0] == 0 || p[0] == 2)) {
          // Mode 0 erases from the cursor to the end of the line, mode 2 the whole line. The clamp
          // lets the cursor stand just past the last column, where nothing is erased.
          const int from = p[0] == 2 ? 0 : std::clamp(column, 0, columns);
          for (int c = from; c < columns; ++c) screen[row][c] = TermCell{" ", TermColour{}, pen.bg};
        }
      }
      i = end + 1;
    } else if (ch == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == ']') {
      // An operating system command, such as a title: up to BEL or ESC backslash.
      const std::size_t bell = bytes.find('\a', i + 2);
      const std::size_t st = bytes.find("\x1b\\", i + 2);
      if (bell == std::string::npos && st == std::string::npos) break;
      // A terminator not found is npos, the largest value, so the comparison picks the one that
      // exists or the earlier of two. BEL takes one byte, ESC backslash two.
      i = bell < st ? bell + 1 : st + 2;
    } else if (ch == 0x1b) {
      i += 2;  // a two-byte escape such as ESC ( B: no effect on cells
    } else if (ch == '\r') {
      column = 0;
      ++i;
    } else if (ch == '\n') {
      // Only the row changes; returning to the first column takes a carriage return of its own.
      ++row;
      ++i;
    } else if (ch < 0x20) {
      ++i;
    } else {
      // The lead byte gives the length of the UTF-8 character, and the next line cuts it at the
      // end of the input. Each character moves the cursor by one column, whatever its width.
      std::size_t length = ch < 0x80 ? 1 : ch < 0xE0 ? 2 : ch < 0xF0 ? 3 : 4;
      length = std::min(length, bytes.size() - i);
      if (row >= 0 && row < rows && column >= 0 && column < columns) {
        screen[row][column] = TermCell{bytes.substr(i, length), pen.fg, pen.bg};
      }
      ++column;
      i += length;
    }
  }
  return screen;
}

std::string PlainWindowNote(bool after_scan) {
  const std::string line = std::string("-- the picture is in its window: press a key to ") +
                           (after_scan ? "write the mask" : "mark the background") + " --";
  // The first return goes back to the start of the line, as many spaces as it has characters cover
  // it, and the second leaves the cursor at the start again.
  return line + "\r" + std::string(line.size(), ' ') + "\r";
}

}  // namespace display_test
