/*
 * Decodes the first image of a GIF stream in memory with giflib and gives its rows and a 6-bit
 * palette. The read callback feeds giflib from a reader whose position carries over between calls.
 * Extensions before the image are skipped, then lines are read in stored order. On failure the
 * error text is set, decoded stays false, and rows already read remain.
 */
#include "giflib_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "maskgen/picture/palette.h"

namespace test_support {
namespace {

using gif_fixtures::Bytes;

struct MemoryReader {
  const Bytes* bytes;
  std::size_t next = 0;
};

// Hands over what is left when more is asked: with 10 bytes left and 20 wanted it returns 10, then
// 0, and giflib takes the short count as the end of the data.
int ReadFromMemory(GifFileType* gif, GifByteType* destination, int count) {
  auto& reader = *static_cast<MemoryReader*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(count, reader.bytes->size() - reader.next);
  std::memcpy(destination, reader.bytes->data() + reader.next, n);
  reader.next += n;
  return static_cast<int>(n);
}

// Both maps land in one zeroed 768-byte area, the local one over the global one; all 256
// entries are then taken at 6 bits.
Bytes ExpectedPalette(const ColorMapObject* global, const ColorMapObject* local) {
  Bytes area(maskgen::kPaletteBytes, 0);
  // The order matters: a local map of 2 entries replaces entries 0 and 1, and the global ones stay
  // from entry 2 on.
  for (const ColorMapObject* map : {global, local}) {
    if (map == nullptr) continue;
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
      area[3 * i] = map->Colors[i].Red;
      area[3 * i + 1] = map->Colors[i].Green;
      area[3 * i + 2] = map->Colors[i].Blue;
    }
  }
  for (auto& level : area) level >>= 2;
  return area;
}

std::string ErrorText(int error) {
  const char* text = GifErrorString(error);  // null for codes giflib has no text for
  return text != nullptr ? text : "giflib error " + std::to_string(error);
}

}  // namespace

GiflibImage DecodeWithGiflib(const Bytes& bytes) {
  GiflibImage image;
  MemoryReader reader{&bytes};
  int error = 0;
  GifFileType* file = DGifOpen(&reader, ReadFromMemory, &error);
  if (file == nullptr) {
    image.error = ErrorText(error);
    return image;
  }
  // Reads the error from the open file, so it must run before the file is closed. It returns false
  // so that decode can return it directly.
  auto fail = [&] {
    image.error = ErrorText(file->Error);
    return false;
  };
  auto decode = [&] {
    GifRecordType type;
    for (;;) {
      if (DGifGetRecordType(file, &type) == GIF_ERROR) return fail();
      if (type == IMAGE_DESC_RECORD_TYPE) break;
      if (type != EXTENSION_RECORD_TYPE) {
        image.error = "no image";
        return false;
      }
      int code = 0;
      GifByteType* data = nullptr;
      if (DGifGetExtension(file, &code, &data) == GIF_ERROR) return fail();
      // A null block marks the end of an extension. All its blocks must be read before the next
      // record type can be.
      while (data != nullptr) {
        if (DGifGetExtensionNext(file, &data) == GIF_ERROR) return fail();
      }
    }
    if (DGifGetImageDesc(file) == GIF_ERROR) return fail();
    const int width = file->Image.Width;
    const int height = file->Image.Height;
    std::vector<int> order;
    if (width > 0) {
      if (file->Image.Interlace) {
        order = gif_fixtures::InterlacedOrder(height);
      } else {
        for (int y = 0; y < height; ++y) order.push_back(y);
      }
    }
    // giflib gives lines as they are stored, without undoing the interlacing, so the list supplies
    // the y that belongs to each.
    for (int y : order) {
      Pixels line(static_cast<std::size_t>(width));
      if (DGifGetLine(file, line.data(), width) == GIF_ERROR) return fail();
      image.rows.push_back({y, std::move(line)});
    }
    // The maps belong to giflib and go away with the file, so they are copied before it is closed.
    image.palette = ExpectedPalette(file->SColorMap, file->Image.ColorMap);
    return true;
  };
  image.decoded = decode();
  DGifCloseFile(file, &error);
  return image;
}

}  // namespace test_support
