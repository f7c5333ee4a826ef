#include "maskgen/picture/gif_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "maskgen/picture/lzw_decoder.h"
#include "maskgen/screen/console.h"
#include "maskgen/screen/frame.h"

namespace maskgen {
namespace {

constexpr CodeSite kSiteHeader{0x0001, 0x0010};
constexpr CodeSite kSiteGlobalMap{0x0001, 0x0020};
constexpr CodeSite kSiteIntroducer{0x0001, 0x0030};
constexpr CodeSite kSiteDescriptor{0x0001, 0x0040};
constexpr CodeSite kSiteLocalMap{0x0001, 0x0050};
constexpr CodeSite kSiteCodeSize{0x0001, 0x0060};
constexpr CodeSite kSiteExtensionLabel{0x0001, 0x0070};
constexpr CodeSite kSiteExtensionFixedPart{0x0001, 0x0080};
constexpr CodeSite kSiteExtensionLength{0x0001, 0x0090};
constexpr CodeSite kSiteExtensionData{0x0001, 0x00A0};
constexpr CodeSite kSiteRejectionWrite{0x0001, 0x00B0};
constexpr CodeSite kSiteRejectionFlush{0x0001, 0x00C0};

constexpr std::size_t kHeaderSize = 13;
constexpr std::size_t kDescriptorSize = 9;
constexpr std::uint8_t kImageIntroducer = 0x2C;      // ','
constexpr std::uint8_t kExtensionIntroducer = 0x21;  // '!'
constexpr std::uint8_t kMapPresent = 0x80;

struct LoaderState {
  int last_open_error = 0;
  std::string last_opened_name;
  FileIdentity last_opened_identity;
};

LoaderState loader;

std::uint16_t Word(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Both colour maps land in the same work area from its first byte; every conversion takes
// all 256 entries, so entries a smaller local map does not reach keep the global map's.
struct ColourMapArea {
  std::uint8_t bytes[kGifPaletteBytes] = {};

  // False when the file holds fewer bytes than the map.
  bool Read(ByteSource& file, int bits_per_pixel, CodeSite at) {
    const std::size_t size = 3u << bits_per_pixel;
    return file.ReadCounted(bytes, size, at) == size;
  }
  void ConvertToPalette() const {
    for (int i = 0; i < kGifPaletteBytes; ++i) GifPalette[i] = bytes[i] >> 2;
  }
};

void ShowRejection(const std::uint8_t* header, std::size_t bytes_held) {
  SetGraphicsMode(false);
  HideTextCursor();
  std::string last_line = "   ";
  last_line.append(reinterpret_cast<const char*>(header), std::min<std::size_t>(bytes_held, 6));
  last_line += "\r\n";
  TextFile& out = StandardOutput();
  out.Write("\r\n", kSiteRejectionWrite);
  out.Write("  Error! This is not an GIF87 file.\r\n", kSiteRejectionWrite);
  out.Write(last_line, kSiteRejectionWrite);
  out.Flush(kSiteRejectionFlush);
}

void SkipSubBlocks(ByteSource& file) {
  for (;;) {
    const std::uint8_t length = file.ReadByte(kSiteExtensionLength);
    if (length == 0) return;
    file.Skip(length, kSiteExtensionData);
  }
}

bool Exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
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

void InstallRowOutput() {
  RowOutput = &PutRow;
}

void SkipExtension(ByteSource& file) {
  switch (file.ReadByte(kSiteExtensionLabel)) {
    case 0x01:  // plain text: block size byte and 12 bytes, then sub-blocks
      file.Skip(13, kSiteExtensionFixedPart);
      SkipSubBlocks(file);
      break;
    case 0xF9:  // graphic control: block size byte, 4 bytes, terminator; nothing looked for
      file.Skip(6, kSiteExtensionFixedPart);
      break;
    case 0xFE:  // comment
      SkipSubBlocks(file);
      break;
    case 0xFF:  // application: block size byte and 11 bytes, then sub-blocks
      file.Skip(12, kSiteExtensionFixedPart);
      SkipSubBlocks(file);
      break;
    default: {  // one sub-block; a terminator behind it is a stray zero to the block loop
      const std::uint8_t length = file.ReadByte(kSiteExtensionLength);
      file.Skip(length, kSiteExtensionData);
      break;
    }
  }
}

GifResult ReadGifStream(ByteSource& file, std::int32_t offset) {
  std::uint8_t header[kHeaderSize] = {};
  const std::size_t header_held = file.ReadCounted(header, kHeaderSize, kSiteHeader);
  if (header_held < kHeaderSize || std::memcmp(header, "GIF87", 5) != 0) {
    ShowRejection(header, header_held);
    return GifResult::NotGif87;
  }

  ImageInfo info;
  info.BitsPerPixel = static_cast<std::int16_t>((header[10] & 7) + 1);
  info.Background = header[11];
  ColourMapArea map;
  if ((header[10] & kMapPresent) != 0) {
    if (!map.Read(file, info.BitsPerPixel, kSiteGlobalMap)) return GifResult::ShortMap;
    map.ConvertToPalette();
  }

  for (std::uint8_t introducer = file.ReadByte(kSiteIntroducer); introducer != kImageIntroducer;
       introducer = file.ReadByte(kSiteIntroducer)) {
    if (introducer == kExtensionIntroducer) {
      SkipExtension(file);
    } else if (introducer != 0) {
      return GifResult::NoImage;  // the trailer, or any other byte
    }
  }

  std::uint8_t descriptor[kDescriptorSize] = {};
  if (file.ReadCounted(descriptor, kDescriptorSize, kSiteDescriptor) < kDescriptorSize) {
    return GifResult::ShortMap;
  }
  info.Width = Word(descriptor + 4);
  info.Height = Word(descriptor + 6);
  const std::uint8_t image_flags = descriptor[8];
  if ((image_flags & kMapPresent) != 0) {
    if (!map.Read(file, (image_flags & 7) + 1, kSiteLocalMap)) return GifResult::ShortMap;
    map.ConvertToPalette();
  }
  if (file.AtEnd()) return GifResult::NotGif87;
  const int min_code_size = file.ReadByte(kSiteCodeSize);
  info.Flags = image_flags;
  return DecodeLzw(file, min_code_size, info, offset);
}

GifResult LoadGif(std::string_view name, std::int32_t offset) {
  loader.last_open_error = 0;
  loader.last_opened_identity = {};
  loader.last_opened_name = PictureFileName(name);
  const int fd = ::open(loader.last_opened_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    loader.last_open_error = errno;
    return GifResult::OpenFailed;
  }
  OpenPicture picture(fd);
  // A directory opens read-only on Linux but is no file to read a picture from.
  struct stat info;
  if (::fstat(fd, &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      loader.last_open_error = EISDIR;
      return GifResult::OpenFailed;
    }
    loader.last_opened_identity = {true, info.st_dev, info.st_ino};
  }
  FileSource source(picture.fd());
  return ReadGifStream(source, offset);
}

int LastOpenError() {
  return loader.last_open_error;
}
const std::string& LastOpenedName() {
  return loader.last_opened_name;
}
FileIdentity LastOpenedIdentity() {
  return loader.last_opened_identity;
}

std::size_t StemDotPosition(std::string_view parameter) {
  const std::size_t slash = parameter.rfind('/');
  const std::size_t component = slash == std::string_view::npos ? 0 : slash + 1;
  if (component + 1 >= parameter.size()) return std::string_view::npos;
  return parameter.find('.', component + 1);
}

std::string PictureFileName(std::string_view parameter) {
  std::string name(parameter);
  if (StemDotPosition(parameter) != std::string_view::npos) return name;
  if (!Exists(name + ".GIF") && Exists(name + ".gif")) return name + ".gif";
  return name + ".GIF";
}

void ResetPictureLoader() {
  std::fill(std::begin(GifPalette), std::end(GifPalette), std::uint8_t{0});
  RowOutput = nullptr;
  loader = LoaderState{};
}

}  // namespace maskgen
