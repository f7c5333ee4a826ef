// Writes GIF pictures for the tests from colour indices: a GIF87a header with a full global
// map, one image, and LZW data made only of literal codes with a clear code every 250 codes, so
// that the codes stay 9 bits wide and the data is easy to cut or damage on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct GifPicture {
  int width = 640;
  int height = 480;
  std::vector<std::uint8_t> pixels;   // width * height colour indices, row after row
  std::vector<std::uint8_t> palette;  // 768 bytes, 8-bit red, green, blue; zeros when empty
  std::string signature = "GIF87a";
  // Damage: encode only the first `pixels_encoded` pixels (all when larger), and leave out the
  // end code, so that the data runs out before it (the rows not encoded stay undrawn).
  std::size_t pixels_encoded = SIZE_MAX;
  bool end_code = true;
  int code_size = 8;  // the LZW minimum code size byte written (2 to 8 decode; others do not)
};

std::string EncodeGif(const GifPicture& picture);

// A 640 x 480 picture all of colour `fill`, with a plain palette (entry i is i, i, i).
GifPicture FramePicture(std::uint8_t fill);

}  // namespace test_support
