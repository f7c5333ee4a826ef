// The GIF87 stream reader: opens a picture by name, checks the signature, turns the colour
// maps into the picture's palette, skips extension blocks and hands the first image to the
// decoder, which hands its rows to the caller's RowSink. It only reads: what it met comes back
// in a GifReading, the palette among it, and showing any of it is the caller's part.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "maskgen/process/file_identity.h"
#include "maskgen/picture/palette.h"
#include "maskgen/picture/byte_source.h"
#include "maskgen/picture/gif_types.h"
#include "maskgen/picture/lzw_decoder.h"

namespace maskgen {

// The first bytes of a refused header, the signature and the version letter, as many of them
// as the file held: what the rejection message shows.
struct HeldSignature {
  static constexpr std::size_t kShownBytes = 6;
  std::array<std::uint8_t, kShownBytes> bytes{};
  std::size_t count = 0;

  std::span<const std::uint8_t> Held() const { return {bytes.data(), count}; }
};

// Every byte the read of a refused header got, up to the header's 13: what tells the kind of
// file it is.
struct HeaderBytes {
  static constexpr std::size_t kSize = 13;
  std::array<std::uint8_t, kSize> bytes{};
  std::size_t count = 0;

  std::span<const std::uint8_t> Held() const { return {bytes.data(), count}; }
};

// What one reading of a picture came to. NotGif87 has two causes, told apart here: a header
// that is refused (fewer than 13 bytes, or a signature other than "GIF87"), after which the
// rejection message is due, and a file that ends right behind the image descriptor.
struct GifReading {
  GifResult result = GifResult::Decoded;
  bool header_refused = false;
  HeldSignature held;  // filled when header_refused
  HeaderBytes header;  // filled when header_refused
  // The image's size from its descriptor, once that was read; 0 before.
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  // The picture's colours as 6-bit levels, from the colour maps read (zero where none was):
  // the local map's entries over the global map's.
  Palette palette{};
  // Filled by LoadGif: the file name it opened, the system's error number when the result is
  // OpenFailed (0 otherwise), and which file the picture is, so that no output replaces it.
  std::string opened_name;
  int open_error = 0;
  FileIdentity identity;
};

// Opens the picture file `name` read-only, decodes it, handing its rows to `rows` at the given
// horizontal offset, and closes it. The name is used as given: no extension is added. It is the
// picture the failure stop names from then on. With `in_place` (the frame laid out for it), a
// picture that fits it is decoded straight into it (lzw_decoder.h).
GifReading LoadGif(std::string_view name, std::int32_t offset, const RowSink& rows,
                   const InPlaceImage* in_place = nullptr);

// Everything from the header to the end of the first image, on a source standing at the
// first byte of the stream.
GifReading ReadGifStream(ByteSource& file, std::int32_t offset, const RowSink& rows,
                         const InPlaceImage* in_place = nullptr);

// Skips one extension block; `file` stands just behind its "!" introducer.
void SkipExtension(ByteSource& file);

}  // namespace maskgen
