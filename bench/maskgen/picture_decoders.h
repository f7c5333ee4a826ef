// The decoders the benchmarks compare, each decoding a GIF held in memory into an image
// buffer of Width x Height indices, rows in display order: ours through ReadGifStream, straight
// into the image when the picture fits it as maskgen decodes into its frame, or through the RowSink
// bound to a copy into the buffer; giflib through DGifGetLine row by row; and, in a build that
// has it (MASKGEN_BENCH_WUFFS), Wuffs' GIF decoder straight into the image.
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

// An image of the picture's size laid out as maskgen lays out its frame, with room before it
// and behind it that our decoder takes for its table and for output that runs past the image.
// giflib fills it as a plain image.
class ImageBuffer {
 public:
  explicit ImageBuffer(const GifInMemory& gif);
  std::uint8_t* pixels() { return pixels_; }
  const std::uint8_t* pixels() const { return pixels_; }
  bool operator==(const ImageBuffer& other) const;

 private:
  friend bool DecodeWithOurs(const GifInMemory& gif, ImageBuffer& image);
  std::vector<std::uint8_t> storage_;
  std::uint8_t* pixels_ = nullptr;
  std::size_t size_ = 0;
  std::size_t room_after_ = 0;
};

// Each fills the image; false when the decoder reports damaged data. Ours decodes straight
// into the image a picture that fits it (every one of the bench's but the 4096 x 4096 photo),
// as maskgen decodes a picture of the frame's width; every picture of the bench fills its
// image whole, so what the image held before does not count. Through rows, every row goes
// through the RowSink and is copied into the image.
bool DecodeWithOurs(const GifInMemory& gif, ImageBuffer& image);
bool DecodeWithOursThroughRows(const GifInMemory& gif, ImageBuffer& image);
bool DecodeWithGiflib(const GifInMemory& gif, ImageBuffer& image);
// Wuffs decodes pictures whose screen is the image's size; false for any other, and in a build
// without it.
bool DecodeWithWuffs(const GifInMemory& gif, ImageBuffer& image);
// Whether this build has Wuffs' decoder.
bool HaveWuffs();

}  // namespace maskgen::bench
