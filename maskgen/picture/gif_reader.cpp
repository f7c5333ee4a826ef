#include "maskgen/picture/gif_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "maskgen/picture/lzw_decoder.h"
#include "maskgen/process/code_sites.h"
#include "maskgen/process/failure_stop.h"

namespace maskgen {
namespace {

// The header and the logical screen descriptor, 13 bytes read in one request:
//   +0   5 bytes  signature, "GIF87"
//   +5   1 byte   version letter, not examined
//   +6   2 bytes  logical screen width, not used
//   +8   2 bytes  logical screen height, not used
//   +10  1 byte   screen flags: a global colour map follows, its bits per pixel - 1
//   +11  1 byte   background colour index
//   +12  1 byte   reserved
constexpr std::string_view kSignature = "GIF87";
constexpr std::size_t kScreenFlagsAt = 10;
constexpr std::size_t kBackgroundAt = 11;
constexpr std::size_t kHeaderSize = 13;

// The image descriptor, the 9 bytes behind the image separator, read in one request:
//   +0  2 bytes  image left, not used
//   +2  2 bytes  image top, not used
//   +4  2 bytes  image width
//   +6  2 bytes  image height
//   +8  1 byte   image flags: a local colour map follows, interlaced, its bits per pixel - 1
constexpr std::size_t kImageWidthAt = 4;
constexpr std::size_t kImageHeightAt = 6;
constexpr std::size_t kImageFlagsAt = 8;
constexpr std::size_t kDescriptorSize = 9;

// In both flag bytes: whether a colour map follows, and its size as bits per pixel - 1.
constexpr std::uint8_t kColourMapMask = 0x80;
constexpr std::uint8_t kColourMapBitsMask = 0x07;

// The byte in front of each block; a zero between blocks is skipped.
constexpr std::uint8_t kImageSeparator = 0x2C;       // ','
constexpr std::uint8_t kExtensionIntroducer = 0x21;  // '!'
constexpr std::uint8_t kStrayZero = 0x00;

// Extension labels, and the fixed part skipped behind each.
constexpr std::uint8_t kPlainTextLabel = 0x01;
constexpr std::uint8_t kGraphicControlLabel = 0xF9;
constexpr std::uint8_t kCommentLabel = 0xFE;
constexpr std::uint8_t kApplicationLabel = 0xFF;
constexpr std::size_t kPlainTextFixedPart = 1 + 12;      // block size byte, the text grid
constexpr std::size_t kGraphicControlBlock = 1 + 4 + 1;  // block size byte, 4 bytes, terminator
constexpr std::size_t kApplicationFixedPart = 1 + 11;    // block size byte, identifier and code

std::uint16_t Word(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

bool HasColourMap(std::uint8_t flags) {
  return (flags & kColourMapMask) != 0;
}
int ColourMapBits(std::uint8_t flags) {
  return (flags & kColourMapBitsMask) + 1;
}

// Both colour maps land in the same work area from its first byte; every conversion takes
// all 256 entries, so entries a smaller local map does not reach keep the global map's.
struct ColourMapArea {
  std::array<std::uint8_t, kPaletteBytes> bytes{};

  // Reads a map of 2^bits entries and converts the area into `palette`; false when the file
  // holds fewer bytes than the map, and `palette` is then left as it was.
  bool Load(ByteSource& file, int bits, CodeSite at, Palette& palette) {
    const std::size_t size = 3u << bits;
    if (file.ReadCounted(bytes.data(), size, at) != size) return false;
    std::transform(bytes.begin(), bytes.end(), palette.begin(),
                   [](std::uint8_t level) { return static_cast<std::uint8_t>(level >> 2); });
    return true;
  }
};

struct ScreenDescriptor {
  std::uint8_t flags = 0;
  std::uint8_t background = 0;
};

// The header and logical screen descriptor; nothing when the header is refused, and `refused`
// then has the first bytes the file held.
std::optional<ScreenDescriptor> ReadHeader(ByteSource& file, GifReading& refused) {
  static_assert(HeaderBytes::kSize == kHeaderSize);
  std::uint8_t* header = refused.header.bytes.data();
  const std::size_t header_held = file.ReadCounted(header, kHeaderSize, kSiteHeader);
  if (header_held < kHeaderSize || std::memcmp(header, kSignature.data(), kSignature.size()) != 0) {
    refused.header.count = header_held;
    refused.held.count = std::min(header_held, HeldSignature::kShownBytes);
    std::copy_n(header, refused.held.count, refused.held.bytes.begin());
    return std::nullopt;
  }
  return ScreenDescriptor{header[kScreenFlagsAt], header[kBackgroundAt]};
}

void SkipSubBlocks(ByteSource& file) {
  for (;;) {
    const std::uint8_t length = file.ReadByte(kSiteExtensionLength);
    if (length == 0) return;
    file.Skip(length, kSiteExtensionData);
  }
}

// Walks the blocks up to the image separator, skipping extensions and stray zeros; false when
// any other byte, the trailer included, ends the sequence first.
bool FindImage(ByteSource& file) {
  for (;;) {
    const std::uint8_t introducer = file.ReadByte(kSiteIntroducer);
    if (introducer == kImageSeparator) return true;
    if (introducer == kExtensionIntroducer) {
      SkipExtension(file);
    } else if (introducer != kStrayZero) {
      return false;
    }
  }
}

struct ImageDescriptor {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t flags = 0;
};

// The image descriptor; nothing when the file holds fewer than its 9 bytes.
std::optional<ImageDescriptor> ReadImageDescriptor(ByteSource& file) {
  std::uint8_t descriptor[kDescriptorSize] = {};
  if (file.ReadCounted(descriptor, kDescriptorSize, kSiteDescriptor) < kDescriptorSize) {
    return std::nullopt;
  }
  return ImageDescriptor{Word(descriptor + kImageWidthAt), Word(descriptor + kImageHeightAt),
                         descriptor[kImageFlagsAt]};
}

GifReading Result(GifResult result, const ImageInfo& info = {}, const Palette& palette = {}) {
  GifReading reading;
  reading.result = result;
  reading.width = info.Width;
  reading.height = info.Height;
  reading.palette = palette;
  return reading;
}

// Closes the picture on every way out of LoadGif, the failure stop's test hook included.
class OpenPicture {
 public:
  explicit OpenPicture(int fd) : fd_(fd) {}
  OpenPicture(const OpenPicture&) = delete;
  OpenPicture& operator=(const OpenPicture&) = delete;
  ~OpenPicture() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

void SkipExtension(ByteSource& file) {
  switch (file.ReadByte(kSiteExtensionLabel)) {
    case kPlainTextLabel:
      file.Skip(kPlainTextFixedPart, kSiteExtensionFixedPart);
      SkipSubBlocks(file);
      break;
    case kGraphicControlLabel:  // one block of fixed size: no sub-blocks are looked for
      file.Skip(kGraphicControlBlock, kSiteExtensionFixedPart);
      break;
    case kCommentLabel:
      SkipSubBlocks(file);
      break;
    case kApplicationLabel:
      file.Skip(kApplicationFixedPart, kSiteExtensionFixedPart);
      SkipSubBlocks(file);
      break;
    default: {  // one sub-block; a terminator behind it is a stray zero to the block loop
      const std::uint8_t length = file.ReadByte(kSiteExtensionLength);
      file.Skip(length, kSiteExtensionData);
      break;
    }
  }
}

GifReading ReadGifStream(ByteSource& file, std::int32_t offset, const RowSink& rows,
                         const InPlaceImage* in_place) {
  GifReading refused;
  refused.result = GifResult::NotGif87;
  refused.header_refused = true;
  const std::optional<ScreenDescriptor> screen = ReadHeader(file, refused);
  if (!screen) return refused;

  ImageInfo info;
  info.BitsPerPixel = static_cast<std::int16_t>(ColourMapBits(screen->flags));
  info.Background = screen->background;
  ColourMapArea map;
  Palette palette{};
  if (HasColourMap(screen->flags) && !map.Load(file, info.BitsPerPixel, kSiteGlobalMap, palette)) {
    return Result(GifResult::ShortMap);
  }
  if (!FindImage(file)) return Result(GifResult::NoImage, {}, palette);

  const std::optional<ImageDescriptor> image = ReadImageDescriptor(file);
  if (!image) return Result(GifResult::ShortMap, {}, palette);
  info.Width = image->width;
  info.Height = image->height;
  if (HasColourMap(image->flags) &&
      !map.Load(file, ColourMapBits(image->flags), kSiteLocalMap, palette)) {
    return Result(GifResult::ShortMap, info, palette);
  }
  if (file.AtEnd()) return Result(GifResult::NotGif87, info, palette);
  const int min_code_size = file.ReadByte(kSiteCodeSize);
  info.Flags = image->flags;
  return Result(DecodeLzw(file, min_code_size, info, offset, rows, in_place), info, palette);
}

GifReading LoadGif(std::string_view name, std::int32_t offset, const RowSink& rows,
                   const InPlaceImage* in_place) {
  std::string opened_name(name);
  NameStopFile(StopFile::Picture, opened_name);
  const auto open_failed = [&](int error_number) {
    GifReading reading = Result(GifResult::OpenFailed);
    reading.opened_name = std::move(opened_name);
    reading.open_error = error_number;
    return reading;
  };
  // An open that a signal interrupts (a FIFO waiting for its writer while the job is stopped
  // and continued) is made again; the signals that end the run end it in their handlers.
  int fd;
  do {
    fd = ::open(opened_name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return open_failed(errno);
  OpenPicture picture(fd);
  // A directory opens read-only on Linux but is no file to read a picture from.
  FileIdentity identity;
  struct stat info;
  if (::fstat(fd, &info) == 0) {
    if (S_ISDIR(info.st_mode)) return open_failed(EISDIR);
    identity = {true, info.st_dev, info.st_ino, opened_name};
  }
  FileSource source(picture.fd());
  GifReading reading = ReadGifStream(source, offset, rows, in_place);
  reading.opened_name = std::move(opened_name);
  reading.identity = identity;
  return reading;
}

}  // namespace maskgen
