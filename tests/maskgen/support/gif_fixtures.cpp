/*
 * Puts GIF files together from parts that a test may leave valid or break. EncodePixels turns
 * pixels into LZW codes, or a test gives its own; LzwData takes them with the same minimum code
 * size, PackCodes works out the width of each code, PackBits packs them and SubBlocks frames them.
 * Build joins header, maps and raster without looking into the raster, so a damaged one passes
 * through unchanged.
 */
#include "gif_fixtures.h"

#include <stdexcept>

namespace gif_fixtures {
namespace {

constexpr int kMaxCodes = 4096;

class BitPacker {
 public:
  void Put(int code, int width) {
    // A code must fit its width, as higher bits would run into the next code.
    bits_ |= static_cast<std::uint64_t>(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  Bytes Finish() {
    if (count_ > 0) bytes_.push_back(static_cast<std::uint8_t>(bits_));
    return bytes_;
  }

 private:
  Bytes bytes_;
  std::uint64_t bits_ = 0;
  int count_ = 0;
};

// Only maps of 2 to 256 colours pass: 12 bytes give 2, and any other size throws, a single colour
// included.
int MapBits(const Bytes& map) {
  for (int bits = 1; bits <= 8; ++bits) {
    if (map.size() == 3u << bits) return bits;
  }
  throw std::invalid_argument("a colour map must hold 3 x 2^k bytes");
}

void PutWord(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Repeat(std::uint8_t byte, std::size_t count) {
  return Bytes(count, byte);
}

Bytes PackBits(const std::vector<WideCode>& codes) {
  BitPacker packer;
  for (const WideCode& c : codes) packer.Put(c.code, c.width);
  return packer.Finish();
}

// No terminator is added here. sub_block_size must be from 1 to 255, as the length is one byte and
// a step of 0 would not end.
Bytes SubBlocks(const Bytes& data, int sub_block_size) {
  Bytes out;
  for (std::size_t at = 0; at < data.size(); at += sub_block_size) {
    const std::size_t n = std::min<std::size_t>(sub_block_size, data.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + at, data.begin() + at + n);
  }
  return out;
}

// Follows the decoder's table to know each width. With minimum size 2 the free code is 6 after a
// clear; the first three codes take 3 bits, the third brings the free code to 8, and the fourth
// takes 4 bits.
Bytes PackCodes(int min_code_size, const std::vector<int>& codes, int sub_block_size) {
  const int clear = 1 << min_code_size;
  int free_code = clear + 2;
  int width = min_code_size + 1;
  bool have_previous = false;
  std::vector<WideCode> wide;
  for (int code : codes) {
    wide.push_back({code, width});
    if (code == clear) {
      free_code = clear + 2;
      width = min_code_size + 1;
      have_previous = false;
      continue;
    }
    // The first code after a clear defines no entry, having none before it to extend. At 4096 the
    // table is full and the width stays 12.
    if (have_previous && free_code < kMaxCodes) {
      ++free_code;
      if (width < 12 && free_code >= (1 << width)) ++width;
    }
    have_previous = true;
  }
  return SubBlocks(PackBits(wide), sub_block_size);
}

Bytes LzwData(int min_code_size, const std::vector<int>& codes, int sub_block_size) {
  return Bytes{static_cast<std::uint8_t>(min_code_size)} +
         PackCodes(min_code_size, codes, sub_block_size) + Bytes{0};
}

// Each pixel must be less than the clear code. With minimum size 2, pixels 1 1 1 1 give 4, 1, 6,
// 1, 5: code 6 is the pair 1 1, defined when the first 1 goes out.
std::vector<int> EncodePixels(int min_code_size, std::span<const std::uint8_t> pixels,
                              std::mt19937* random, double clear_chance) {
  const int clear = 1 << min_code_size;
  // (prefix code, pixel) -> code, 0 = none; the entries in use are remembered so that a
  // clear code costs only what was defined since the last one.
  std::vector<std::uint16_t> table(kMaxCodes * 256, 0);
  std::vector<std::size_t> used;
  int next = clear + 2;
  auto start_over = [&] {
    for (std::size_t at : used) table[at] = 0;
    used.clear();
    next = clear + 2;
  };
  std::bernoulli_distribution clear_now(clear_chance);
  std::vector<int> codes{clear};
  if (pixels.empty()) {
    codes.push_back(clear + 1);
    return codes;
  }
  int current = pixels[0];
  for (std::size_t i = 1; i < pixels.size(); ++i) {
    const int pixel = pixels[i];
    if (random != nullptr && clear_now(*random)) {
      // The string matched so far goes out first, since the clear drops the table it may come
      // from.
      codes.push_back(current);
      codes.push_back(clear);
      start_over();
      current = pixel;
      continue;
    }
    const std::size_t key = static_cast<std::size_t>(current) * 256 + pixel;
    if (table[key] != 0) {
      current = table[key];
      continue;
    }
    codes.push_back(current);
    if (next < kMaxCodes) {
      table[key] = static_cast<std::uint16_t>(next++);
      used.push_back(key);
    }
    current = pixel;
  }
  codes.push_back(current);
  codes.push_back(clear + 1);
  return codes;
}

Bytes Build(const Picture& picture) {
  Bytes out(picture.signature.begin(), picture.signature.end());
  PutWord(out, picture.screen_width);
  PutWord(out, picture.screen_height);
  std::uint8_t screen_flags = 0;
  if (!picture.global_map.empty()) {
    // The low three bits hold the map's bits less one: four entries give 0x81.
    screen_flags = static_cast<std::uint8_t>(0x80 | (MapBits(picture.global_map) - 1));
  }
  out.push_back(screen_flags);
  out.push_back(picture.background);
  out.push_back(0);
  out = out + picture.global_map + picture.before_image;
  out.push_back(',');
  PutWord(out, 0);
  PutWord(out, 0);
  PutWord(out, picture.width);
  PutWord(out, picture.height);
  std::uint8_t image_flags = picture.interlaced ? 0x40 : 0;
  if (!picture.local_map.empty()) {
    image_flags |= static_cast<std::uint8_t>(0x80 | (MapBits(picture.local_map) - 1));
  }
  out.push_back(image_flags);
  return out + picture.local_map + picture.raster + picture.after_image;
}

// Height 5 gives 0, 4, 2, 1, 3; a pass that starts beyond the last row adds none.
std::vector<int> InterlacedOrder(int height) {
  std::vector<int> ys;
  constexpr int kStart[] = {0, 4, 2, 1};
  constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass]) ys.push_back(y);
  }
  return ys;
}

Bytes RandomMap(int bits, std::mt19937& random) {
  Bytes map(3u << bits);
  for (auto& byte : map) byte = static_cast<std::uint8_t>(random());
  return map;
}

}  // namespace gif_fixtures
