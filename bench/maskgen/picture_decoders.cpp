/*
 * Loads a GIF87a file into memory and decodes its first image into a buffer of colour indices by
 * several routes, so that they can be compared. LoadGifFile takes the image's size from giflib, an
 * ImageBuffer is laid out from that size, and the decoders write into its pixels, so the picture
 * and the buffer given to a decoder must belong together. Without MASKGEN_BENCH_WUFFS the Wuffs
 * entry points are stubs that return false.
 */
#include "bench/maskgen/picture_decoders.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "maskgen/picture/byte_source.h"
#include "maskgen/picture/gif_reader.h"
#include "maskgen/picture/lzw_in_place.h"

#ifdef MASKGEN_BENCH_WUFFS
#include "bench/maskgen/wuffs_gif.h"
#endif

namespace maskgen::bench {
namespace {

// Where the rows of the picture being decoded go.
struct ImageTarget {
  std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
};

// The row number alone fixes the place, so interlaced rows may come in any order: at width 320,
// row 2 starts at byte 640. A row at or past the image's height is dropped, not written behind the
// image.
void CopyRowIntoImage(void* to, const std::uint8_t* row, std::uint16_t y, std::uint16_t width,
                      std::int32_t /*offset*/) {
  const ImageTarget& target = *static_cast<const ImageTarget*>(to);
  if (y < target.height) std::memcpy(target.pixels + std::size_t{y} * target.width, row, width);
}

struct MemoryReader {
  const std::vector<std::uint8_t>* bytes;
  std::size_t next = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* destination, int count) {
  auto& reader = *static_cast<MemoryReader*>(gif->UserData);
  // Near the end the count shrinks to what is left: with 10 bytes remaining, a request for 16
  // copies 10, and the next one returns 0, which giflib takes as a failed read.
  const std::size_t n = std::min<std::size_t>(count, reader.bytes->size() - reader.next);
  std::memcpy(destination, reader.bytes->data() + reader.next, n);
  reader.next += n;
  return static_cast<int>(n);
}

// Opens the stream and walks to the first image descriptor; null when there is none.
GifFileType* OpenAtFirstImage(MemoryReader& reader) {
  int error = 0;
  GifFileType* file = DGifOpen(&reader, ReadFromMemory, &error);
  if (file == nullptr) return nullptr;
  GifRecordType type;
  while (DGifGetRecordType(file, &type) == GIF_OK) {
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(file) == GIF_OK) return file;
      break;
    }
    if (type != EXTENSION_RECORD_TYPE) break;
    int code = 0;
    GifByteType* data = nullptr;
    if (DGifGetExtension(file, &code, &data) != GIF_OK) break;
    // The extension's remaining sub-blocks must be consumed up to the null that ends them, or the
    // next record type would be read from the middle of one.
    while (data != nullptr)
      if (DGifGetExtensionNext(file, &data) != GIF_OK) break;
  }
  DGifCloseFile(file, &error);
  return nullptr;
}

}  // namespace

bool LoadGifFile(const std::string& path, GifInMemory& gif, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open";
    return false;
  }
  gif.name = path;
  gif.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (gif.bytes.size() < 6 || std::memcmp(gif.bytes.data(), "GIF87a", 6) != 0) {
    error = "not a GIF87a file";
    return false;
  }
  MemoryReader reader{&gif.bytes};
  GifFileType* file = OpenAtFirstImage(reader);
  if (file == nullptr) {
    error = "giflib finds no image in it";
    return false;
  }
  gif.width = file->Image.Width;
  gif.height = file->Image.Height;
  int close_error = 0;
  DGifCloseFile(file, &close_error);
  return true;
}

constexpr std::size_t kPage = 4096;
constexpr std::size_t kRoomBefore = lzw::kInPlaceRoomBefore;

ImageBuffer::ImageBuffer(const GifInMemory& gif)
    : size_(gif.Pixels()), room_after_(static_cast<std::size_t>(lzw::InPlaceRoomAfter(gif.width))) {
  storage_.assign(kPage + kRoomBefore + size_ + room_after_, 0);
  const auto start = reinterpret_cast<std::uintptr_t>(storage_.data()) + kRoomBefore;
  // Moves the start up so that the pixels, not the storage, begin on a page boundary: a start of
  // 8208 rounds up to 12288, a shift of 4080. The shift is at most kPage - 1, which the extra page
  // in the storage covers.
  pixels_ = storage_.data() + ((start + kPage - 1) / kPage * kPage - start) + kRoomBefore;
}

bool ImageBuffer::operator==(const ImageBuffer& other) const {
  // Only the pixels count; the room around them may hold whatever a decoder left there.
  return size_ == other.size_ && std::memcmp(pixels_, other.pixels_, size_) == 0;
}

bool DecodeWithOurs(const GifInMemory& gif, ImageBuffer& image) {
  ImageTarget target{image.pixels(), gif.width, gif.height};
  const InPlaceImage in_place{
      image.pixels(), gif.width,         static_cast<std::int32_t>(image.size_),
      kRoomBefore,    image.room_after_, nullptr};
  MemorySource source(gif.bytes);
  return ReadGifStream(source, 0, {&CopyRowIntoImage, &target}, &in_place).result ==
         GifResult::Decoded;
}

bool DecodeWithOursThroughRows(const GifInMemory& gif, ImageBuffer& image) {
  ImageTarget target{image.pixels(), gif.width, gif.height};
  MemorySource source(gif.bytes);
  return ReadGifStream(source, 0, {&CopyRowIntoImage, &target}).result == GifResult::Decoded;
}

bool DecodeWithGiflib(const GifInMemory& gif, ImageBuffer& buffer) {
  std::uint8_t* const image = buffer.pixels();
  MemoryReader reader{&gif.bytes};
  GifFileType* file = OpenAtFirstImage(reader);
  if (file == nullptr) return false;
  const int width = file->Image.Width;
  const int height = file->Image.Height;
  // An interlaced GIF stores its rows in four passes. For a height of 10 these are 0, 8; then 4;
  // then 2, 6; then 1, 3, 5, 7, 9. giflib returns rows in stored order, so the loop works out
  // where each belongs.
  static constexpr int kStart[] = {0, 4, 2, 1};
  static constexpr int kStep[] = {8, 8, 4, 2};
  const int passes = file->Image.Interlace ? 4 : 1;
  bool ok = true;
  for (int pass = 0; pass < passes && ok; ++pass) {
    const int start = file->Image.Interlace ? kStart[pass] : 0;
    const int step = file->Image.Interlace ? kStep[pass] : 1;
    for (int y = start; y < height && ok; y += step) {
      ok = DGifGetLine(file, image + static_cast<std::size_t>(y) * width, width) == GIF_OK;
    }
  }
  int error = 0;
  DGifCloseFile(file, &error);
  return ok;
}

#ifdef MASKGEN_BENCH_WUFFS
bool HaveWuffs() {
  return true;
}

// aligned_alloc wants a size that is a multiple of the alignment, hence the rounding: 100 bytes
// would become 128. Every call uses this one state, so calls must not overlap.
bool DecodeWithWuffs(const GifInMemory& gif, ImageBuffer& image) {
  // The decoder's state is taken once and kept, as a program decoding picture after picture
  // would keep it.
  static void* const state = std::aligned_alloc(64, (wuffs_gif_state_size() + 63) / 64 * 64);
  return wuffs_gif_decode(state, gif.bytes.data(), gif.bytes.size(), image.pixels(),
                          static_cast<std::uint32_t>(gif.width),
                          static_cast<std::uint32_t>(gif.height)) == 1;
}
#else
bool HaveWuffs() {
  return false;
}

bool DecodeWithWuffs(const GifInMemory&, ImageBuffer&) {
  return false;
}
#endif

}  // namespace maskgen::bench
