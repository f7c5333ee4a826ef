// The two decoders the benchmarks compare, each decoding a GIF held in memory into an image
// buffer of Width x Height indices, rows in display order: ours through ReadGifStream with
// RowOutput bound to a copy into the buffer, and giflib through DGifGetLine row by row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace maskgen::bench {

struct GifInMemory {
  std::string name;
  std::vector<std::uint8_t> bytes;
  int width = 0;  // of the first image, from its descriptor
  int height = 0;
  std::size_t Pixels() const { return static_cast<std::size_t>(width) * height; }
};

// Reads the file and finds its first image's size with giflib; false (with a message in
// `error`) when it cannot be read or is not a GIF87a picture.
bool LoadGifFile(const std::string& path, GifInMemory& gif, std::string& error);

// Each fills `image` (gif.Pixels() bytes); false when the decoder reports damaged data.
bool DecodeWithOurs(const GifInMemory& gif, std::uint8_t* image);
bool DecodeWithGiflib(const GifInMemory& gif, std::uint8_t* image);

}  // namespace maskgen::bench
