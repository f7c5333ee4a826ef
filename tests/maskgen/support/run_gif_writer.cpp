#include "run_gif_writer.h"

#include <algorithm>

namespace test_support {
namespace {

// Codes packed least significant bit first, then cut into sub-blocks of up to 255 bytes.
class CodePacker {
 public:
  void Put(unsigned code, int width) {
    bits_ |= static_cast<std::uint64_t>(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      bytes_.push_back(static_cast<char>(bits_ & 0xFF));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  std::string SubBlocks() {
    if (count_ > 0) bytes_.push_back(static_cast<char>(bits_ & 0xFF));
    count_ = 0;
    std::string out;
    for (std::size_t at = 0; at < bytes_.size(); at += 255) {
      const std::size_t n = std::min<std::size_t>(255, bytes_.size() - at);
      out.push_back(static_cast<char>(n));
      out.append(bytes_, at, n);
    }
    out.push_back('\0');  // the zero length byte that ends the data
    return out;
  }

 private:
  std::string bytes_;
  std::uint64_t bits_ = 0;
  int count_ = 0;
};

void PutWord(std::string& out, int value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

}  // namespace

std::string EncodeGif(const GifPicture& picture) {
  std::string out = picture.signature;
  PutWord(out, picture.width);
  PutWord(out, picture.height);
  out += '\xF7';  // a global map of 256 entries
  out += '\0';    // background colour index
  out += '\0';    // reserved
  std::vector<std::uint8_t> palette = picture.palette;
  palette.resize(768, 0);
  out.append(palette.begin(), palette.end());

  out += ',';
  PutWord(out, 0);
  PutWord(out, 0);
  PutWord(out, picture.width);
  PutWord(out, picture.height);
  out += '\0';  // no local map, not interlaced
  out += static_cast<char>(picture.code_size);

  constexpr unsigned kClear = 256, kEnd = 257;
  constexpr int kWidth = 9;
  constexpr int kCodesPerClear = 250;  // the free code stays below 512, so 9 bits all along
  CodePacker packer;
  const std::size_t count = std::min(picture.pixels_encoded, picture.pixels.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (i % kCodesPerClear == 0) packer.Put(kClear, kWidth);
    packer.Put(picture.pixels[i], kWidth);
  }
  if (picture.end_code) packer.Put(kEnd, kWidth);
  out += packer.SubBlocks();
  out += ';';
  return out;
}

GifPicture FramePicture(std::uint8_t fill) {
  GifPicture picture;
  picture.pixels.assign(640 * 480, fill);
  for (int i = 0; i < 256; ++i) {
    for (int k = 0; k < 3; ++k) picture.palette.push_back(static_cast<std::uint8_t>(i));
  }
  return picture;
}

}  // namespace test_support
