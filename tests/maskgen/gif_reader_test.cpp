// The GIF87 stream reader: the block sequence, every place where the file can end or fail,
// a refused header, the colour maps, and the picture's file.
#include "maskgen/picture/gif_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>

#include "maskgen/process/text_file.h"
#include "support/gif_fixtures.h"
#include "support/picture_harness.h"
#include "support/temp_dir.h"

namespace {

using gif_fixtures::Bytes;
using gif_fixtures::LzwData;
using gif_fixtures::Picture;
using gif_fixtures::operator+;
using maskgen::CodeSite;
using maskgen::GifResult;
using maskgen::kSiteCodeSize;
using maskgen::kSiteDescriptor;
using maskgen::kSiteExtensionData;
using maskgen::kSiteExtensionFixedPart;
using maskgen::kSiteExtensionLabel;
using maskgen::kSiteExtensionLength;
using maskgen::kSiteGlobalMap;
using maskgen::kSiteHeader;
using maskgen::kSiteIntroducer;
using maskgen::kSiteLocalMap;
using maskgen::kSiteRasterData;
using maskgen::kSiteRasterLength;
using picture_harness::ChunkedSource;
using picture_harness::Outcome;
using picture_harness::RecordedRows;
using Pixels = std::vector<std::uint8_t>;

Outcome StoppedAt(int code, CodeSite site) {
  Outcome outcome = Outcome::Stopped(code);
  outcome.site = site;
  return outcome;
}
Outcome Returned(GifResult result) {
  return Outcome::Returned(result);
}

// The reading that the fixture's Read got last, and its palette.
maskgen::GifReading last_reading;
const maskgen::Palette& LastPalette() {
  return last_reading.palette;
}

// The smallest picture: 2 x 1, a global map of red and black, the pixels 1 and 0.
Picture Minimal() {
  Picture p;
  p.width = 2;
  p.global_map = {255, 0, 0, 0, 0, 0};
  p.raster = LzwData(2, {4, 1, 0, 5});
  return p;
}

class GifReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    last_reading = {};
    picture_harness::Install();
    stdout_path_ = dir_ / "stdout";
    stdout_fd_ =
        ::open(stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    maskgen::StandardOutput().Attach(stdout_fd_);
  }
  void TearDown() override {
    maskgen::StandardOutput().Discard();
    ::close(stdout_fd_);
    picture_harness::Uninstall();
    maskgen::ForgetStopFiles();
  }

  static Outcome Read(const Bytes& bytes, std::size_t chunk = 1 << 20, int error_at_end = 0) {
    RecordedRows().clear();
    ChunkedSource source(bytes, chunk, error_at_end);
    return picture_harness::Run([&] {
      last_reading = maskgen::ReadGifStream(source, 0, picture_harness::Recorder());
      return last_reading.result;
    });
  }
  static std::vector<Pixels> RowPixels() {
    std::vector<Pixels> rows;
    for (const auto& row : RecordedRows()) rows.push_back(row.pixels);
    return rows;
  }
  // Whatever was written to standard output, buffered or not.
  std::string Stdout() const {
    maskgen::StandardOutput().FlushQuietly();
    return test_support::ReadFile(stdout_path_);
  }

  test_support::TempDir dir_;
  std::string stdout_path_;
  int stdout_fd_ = -1;
};

TEST_F(GifReaderTest, BlockSequence) {
  struct Case {
    const char* name;
    Bytes before_image;
    Outcome want;
    bool drawn;
  };
  const Bytes netscape = {0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  const Case cases[] = {
      {"image right after the map", {}, Returned(GifResult::Decoded), true},
      {"graphic control", {0x21, 0xF9, 4, 1, 2, 3, 4, 0}, Returned(GifResult::Decoded), true},
      // Exactly six bytes go, whatever they hold: the 3Bh in them is not seen.
      {"graphic control skips six bytes, no sub-blocks",
       {0x21, 0xF9, 2, 0xAA, 0xBB, 0, 0x3B, 0},
       Returned(GifResult::Decoded),
       true},
      {"comment", {0x21, 0xFE, 3, 'a', 'b', 'c', 0}, Returned(GifResult::Decoded), true},
      {"comment of several sub-blocks",
       {0x21, 0xFE, 2, 'a', 'b', 1, 'c', 0},
       Returned(GifResult::Decoded),
       true},
      {"application", Bytes{0x21, 0xFF} + netscape + Bytes{3, 1, 0, 0, 0},
       Returned(GifResult::Decoded), true},
      {"plain text", Bytes{0x21, 0x01, 12} + Bytes(12, 7) + Bytes{2, 'h', 'i', 0},
       Returned(GifResult::Decoded), true},
      {"unknown label: one sub-block, then a stray zero",
       {0x21, 0x99, 2, 'a', 'b', 0},
       Returned(GifResult::Decoded),
       true},
      {"unknown label: a second sub-block is read as an introducer",
       {0x21, 0x99, 2, 'a', 'b', 1, 'c', 0},
       Returned(GifResult::NoImage),
       false},
      {"stray zeros", {0, 0, 0}, Returned(GifResult::Decoded), true},
      {"trailer before the image", {0x3B}, Returned(GifResult::NoImage), false},
      {"any other byte ends the sequence", {'X'}, Returned(GifResult::NoImage), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture = Minimal();
    picture.before_image = c.before_image;
    EXPECT_EQ(Read(gif_fixtures::Build(picture)), c.want);
    const std::vector<Pixels> drawn{{1, 0}};
    EXPECT_EQ(RowPixels(), c.drawn ? drawn : std::vector<Pixels>{});
    EXPECT_EQ(LastPalette()[0], 0x3F);  // the global map is in, drawn or not
  }
}

TEST_F(GifReaderTest, TheImage) {
  struct Case {
    const char* name;
    Picture picture;
    Outcome want;
    std::vector<Pixels> rows;
    std::vector<int> ys;
  };
  Picture version_b = Minimal();
  version_b.signature = "GIF87b";
  Picture two_images = Minimal();
  two_images.after_image = Bytes{','} + Bytes(8, 0) + Bytes{0} + LzwData(2, {4, 2, 2, 5});
  Picture interlaced = Minimal();
  interlaced.width = 1;
  interlaced.height = 3;
  interlaced.interlaced = true;
  interlaced.raster = LzwData(2, {4, 1, 2, 3, 5});
  Picture code_size_1 = Minimal();
  code_size_1.raster = Bytes{1, 1, 0, 0};
  Picture code_size_9 = Minimal();
  code_size_9.raster = Bytes{9, 1, 0, 0};
  Picture wide = Minimal();
  wide.width = 40000;
  Pixels wide_row(40000);
  std::iota(wide_row.begin(), wide_row.end(), 0);
  for (auto& p : wide_row) p &= 3;
  wide.raster = LzwData(2, gif_fixtures::EncodePixels(2, wide_row));
  const Case cases[] = {
      {"version letter not examined", version_b, Returned(GifResult::Decoded), {{1, 0}}, {0}},
      {"only the first of two images", two_images, Returned(GifResult::Decoded), {{1, 0}}, {0}},
      {"interlace flag reaches the decoder",
       interlaced,
       Returned(GifResult::Decoded),
       {{1}, {2}, {3}},
       {0, 2, 1}},
      {"code size 1", code_size_1, Returned(GifResult::BadCodeSize), {}, {}},
      {"code size 9", code_size_9, Returned(GifResult::BadCodeSize), {}, {}},
      {"width read unsigned", wide, Returned(GifResult::Decoded), {wide_row}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(gif_fixtures::Build(c.picture)), c.want);
    EXPECT_EQ(RowPixels(), c.rows);
    std::vector<int> ys;
    for (const auto& row : RecordedRows()) ys.push_back(row.y);
    EXPECT_EQ(ys, c.ys);
  }
}

// A picture with something of every kind, cut at every byte: where the file ends, and where
// a read fails, the outcome is that of the field the cut falls in; behind the sub-block that
// holds the end code nothing matters. The same for reads of 1, 3 and all bytes at a time, so
// reading ahead never changes an outcome.
TEST_F(GifReaderTest, EveryPlaceTheFileCanEndOrFail) {
  struct Field {
    Bytes bytes;
    CodeSite site;   // where a read error inside it stops the program
    Outcome at_end;  // the file ends at or inside this field
    bool read = true;
  };
  // A field read without a count: the end of the file stops with error 100 there.
  auto uncounted = [](Bytes bytes, CodeSite site) {
    return Field{std::move(bytes), site, StoppedAt(100, site)};
  };
  auto counted = [](Bytes bytes, CodeSite site, GifResult short_result) {
    return Field{std::move(bytes), site, Returned(short_result)};
  };
  std::vector<Field> fields = {
      counted({'G', 'I', 'F', '8', '7', 'a', 4, 0, 2, 0, 0x80, 0, 0}, kSiteHeader,
              GifResult::NotGif87),
      counted({1, 2, 3, 4, 5, 6}, kSiteGlobalMap, GifResult::ShortMap),
      uncounted({0x21}, kSiteIntroducer),  // graphic control
      uncounted({0xF9}, kSiteExtensionLabel),
      uncounted({4, 0, 0, 0, 0, 0}, kSiteExtensionFixedPart),
      uncounted({0x21}, kSiteIntroducer),  // comment
      uncounted({0xFE}, kSiteExtensionLabel),
      uncounted({2}, kSiteExtensionLength),
      uncounted({'a', 'b'}, kSiteExtensionData),
      uncounted({0}, kSiteExtensionLength),
      uncounted({0x21}, kSiteIntroducer),  // application
      uncounted({0xFF}, kSiteExtensionLabel),
      uncounted(Bytes(12, 'x'), kSiteExtensionFixedPart),
      uncounted({1}, kSiteExtensionLength),
      uncounted({'y'}, kSiteExtensionData),
      uncounted({0}, kSiteExtensionLength),
      uncounted({0x21}, kSiteIntroducer),  // plain text
      uncounted({0x01}, kSiteExtensionLabel),
      uncounted(Bytes(13, 'p'), kSiteExtensionFixedPart),
      uncounted({0}, kSiteExtensionLength),
      uncounted({0x21}, kSiteIntroducer),  // unknown label
      uncounted({0x42}, kSiteExtensionLabel),
      uncounted({1}, kSiteExtensionLength),
      uncounted({'z'}, kSiteExtensionData),
      uncounted({0}, kSiteIntroducer),  // stray zero
      uncounted({','}, kSiteIntroducer),
      counted({0, 0, 0, 0, 4, 0, 2, 0, 0x81}, kSiteDescriptor, GifResult::ShortMap),
      counted(Bytes(12, 0x80), kSiteLocalMap, GifResult::ShortMap),
      // Nothing left behind the local map is caught before the code size byte is read.
      counted({2}, kSiteCodeSize, GifResult::NotGif87),
  };
  // The raster data in sub-blocks of 2 bytes: a length byte, then its data.
  const Bytes raster = gif_fixtures::PackCodes(2, {4, 1, 2, 3, 0, 1, 2, 3, 0, 5}, 2);
  for (std::size_t at = 0; at < raster.size();) {
    const std::size_t length = raster[at];
    fields.push_back(uncounted({raster[at]}, kSiteRasterLength));
    fields.push_back(counted(Bytes(raster.begin() + at + 1, raster.begin() + at + 1 + length),
                             kSiteRasterData, GifResult::DataEnded));
    at += 1 + length;
  }
  fields.push_back({{0, 0x3B}, {}, Returned(GifResult::Decoded), false});

  Bytes file;
  struct Place {
    Outcome at_end;
    Outcome on_error;
  };
  std::vector<Place> places;  // for a cut before byte k
  for (const Field& field : fields) {
    for (std::size_t i = 0; i < field.bytes.size(); ++i) {
      places.push_back({field.at_end, field.read ? StoppedAt(162, field.site) : field.at_end});
    }
    file = file + field.bytes;
  }
  places.push_back({Returned(GifResult::Decoded), Returned(GifResult::Decoded)});
  ASSERT_EQ(places.size(), file.size() + 1);

  const Outcome whole = Read(file);
  ASSERT_EQ(whole, Returned(GifResult::Decoded));
  EXPECT_EQ(RowPixels(), (std::vector<Pixels>{{1, 2, 3, 0}, {1, 2, 3, 0}}));
  for (std::size_t cut = 0; cut <= file.size(); ++cut) {
    const Bytes head(file.begin(), file.begin() + cut);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, file.size()}) {
      SCOPED_TRACE(testing::Message() << "cut before byte " << cut << ", reads of " << chunk);
      EXPECT_EQ(Read(head, chunk), places[cut].at_end);
      EXPECT_EQ(Read(head, chunk, EIO), places[cut].on_error);
    }
  }
}

// The reader only reads: a refused header comes back with the bytes it held, and nothing is
// shown, written or switched.
TEST_F(GifReaderTest, ARefusedHeaderComesBackWithTheBytesItHeld) {
  struct Case {
    const char* name;
    std::string bytes;
    bool refused;
    std::string held;
  };
  const std::string rest(7, '\x01');
  Picture ends_after_descriptor = Minimal();
  ends_after_descriptor.raster.clear();
  ends_after_descriptor.after_image.clear();
  const Bytes ends = gif_fixtures::Build(ends_after_descriptor);
  const Case cases[] = {
      {"GIF89a", "GIF89a" + rest, true, "GIF89a"},
      {"ten bytes of GIF87a", "GIF87a" + std::string(4, '\0'), true, "GIF87a"},
      {"lower case", "gif87a" + rest, true, "gif87a"},
      {"three bytes", "GIF", true, "GIF"},
      {"empty file", "", true, ""},
      {"control characters held as they are",
       std::string("\0\x1b"
                   "GIF8",
                   6) +
           rest,
       true,
       std::string("\0\x1b"
                   "GIF8",
                   6)},
      {"the file ends behind the image descriptor", std::string(ends.begin(), ends.end()), false,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    maskgen::MemorySource source(
        {reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()});
    const maskgen::GifReading reading =
        maskgen::ReadGifStream(source, 0, picture_harness::Recorder());
    EXPECT_EQ(reading.result, GifResult::NotGif87);
    EXPECT_EQ(reading.header_refused, c.refused);
    const auto held = reading.held.Held();
    EXPECT_EQ(std::string(held.begin(), held.end()), c.held);
    EXPECT_EQ(Stdout(), "");
    if (c.refused) {
      EXPECT_EQ(std::count(reading.palette.begin(), reading.palette.end(), 0), 768);
    }
  }
}

TEST_F(GifReaderTest, ColourMaps) {
  std::mt19937 random(11);
  // A global map of 256 entries (screen flags F7h) holding 0..255 in turn.
  Picture full = Minimal();
  full.global_map.resize(768);
  for (int i = 0; i < 768; ++i) full.global_map[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(Read(gif_fixtures::Build(full)), Returned(GifResult::Decoded));
  for (int i = 0; i < 768; ++i) ASSERT_EQ(LastPalette()[i], (i & 0xFF) >> 2) << i;
  EXPECT_EQ(LastPalette()[255], 0x3F);

  // Each call starts from a zeroed work area: a 2-entry map leaves entries 2 to 255 zero.
  Picture small = Minimal();
  small.global_map = {0xFF, 0x80, 0x03, 0x40, 0x41, 0x42};
  EXPECT_EQ(Read(gif_fixtures::Build(small)), Returned(GifResult::Decoded));
  EXPECT_EQ(Pixels(LastPalette().begin(), LastPalette().begin() + 9),
            (Pixels{0x3F, 0x20, 0, 0x10, 0x10, 0x10, 0, 0, 0}));
  EXPECT_EQ(std::count(LastPalette().begin() + 6, LastPalette().end(), 0), 762);

  // A local map replaces entry by entry; entries it does not reach keep the global map's.
  Picture local = Minimal();
  local.global_map = gif_fixtures::RandomMap(2, random);
  local.local_map = {0x04, 0x08, 0x0C, 0x10, 0x14, 0xFC};
  EXPECT_EQ(Read(gif_fixtures::Build(local)), Returned(GifResult::Decoded));
  Pixels want(768, 0);
  for (int i = 0; i < 12; ++i) want[i] = local.global_map[i] >> 2;
  for (int i = 0; i < 6; ++i) want[i] = local.local_map[i] >> 2;
  EXPECT_EQ(Pixels(LastPalette().begin(), LastPalette().end()), want);
  EXPECT_EQ(LastPalette()[5], 0x3F);  // entry 1's third byte is its blue

  // A local map cut short leaves the global map's conversion in force.
  Bytes cut = gif_fixtures::Build(local);
  cut.resize(13 + 12 + 10 + 3);
  EXPECT_EQ(Read(cut), Returned(GifResult::ShortMap));
  for (int i = 0; i < 12; ++i) ASSERT_EQ(LastPalette()[i], local.global_map[i] >> 2) << i;

  // No map at all: the palette is all zero, whatever the reading before held.
  Picture none = Minimal();
  none.global_map.clear();
  EXPECT_EQ(Read(gif_fixtures::Build(none)), Returned(GifResult::Decoded));
  EXPECT_EQ(std::count(LastPalette().begin(), LastPalette().end(), 0), 768);
}

TEST_F(GifReaderTest, LoadGifOpensTheFileReadOnlyAndReportsFailedOpens) {
  const std::string d = dir_.path() + "/";
  test_support::WriteFile(d + "pic.gif", [] {
    const Bytes bytes = gif_fixtures::Build(Minimal());
    return std::string(bytes.begin(), bytes.end());
  }());
  maskgen::GifReading reading;
  const auto load = [&](const std::string& name) {
    return [&reading, name] {
      reading = maskgen::LoadGif(name, 0, picture_harness::Recorder());
      return reading.result;
    };
  };
  EXPECT_EQ(picture_harness::Run(load(d + "pic.gif")), Returned(GifResult::Decoded));
  EXPECT_EQ(RowPixels(), (std::vector<Pixels>{{1, 0}}));
  EXPECT_EQ(reading.opened_name, d + "pic.gif");
  EXPECT_EQ(reading.open_error, 0);
  struct stat picture;
  ASSERT_EQ(::stat((d + "pic.gif").c_str(), &picture), 0);
  EXPECT_TRUE(reading.identity.known);
  EXPECT_EQ(reading.identity.device, picture.st_dev);
  EXPECT_EQ(reading.identity.inode, picture.st_ino);

  // Nothing is cut from a long name.
  std::string deep = d;
  for (int i = 0; i < 6; ++i) {
    deep += std::string(50, 'a' + i) + "/";
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  }
  ASSERT_EQ(::link((d + "pic.gif").c_str(), (deep + "p.gif").c_str()), 0);
  ASSERT_GT(deep.size(), 300u);
  EXPECT_EQ(picture_harness::Run(load(deep + "p.gif")), Returned(GifResult::Decoded));
  EXPECT_EQ(reading.opened_name, deep + "p.gif");
  EXPECT_EQ(reading.identity.inode, picture.st_ino);

  // The name is opened as given: the extension of a name without a dot is the run's to add.
  struct Case {
    std::string name;
    int error;
  };
  ASSERT_EQ(::mkdir((d + "folder.gif").c_str(), 0700), 0);
  const Case failures[] = {
      {d + "pic", ENOENT},
      {d + "missing.GIF", ENOENT},
      {d + "pic.gif/x.gif", ENOTDIR},
      {d + "folder.gif", EISDIR},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(picture_harness::Run(load(c.name)), Returned(GifResult::OpenFailed));
    EXPECT_EQ(reading.open_error, c.error);
    EXPECT_EQ(reading.opened_name, c.name);
    EXPECT_FALSE(reading.identity.known);
  }
  EXPECT_EQ(Stdout(), "");
}

// The access modes of this process's descriptors open on `path`, as the kernel lists them.
std::string picture_path;
std::vector<int> access_modes;

void NoteAccessModes(void*, const std::uint8_t*, std::uint16_t, std::uint16_t, std::int32_t) {
  namespace fs = std::filesystem;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error) != picture_path) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string field; info >> field;) {
      if (field == "flags:") {
        int flags = 0;
        info >> std::oct >> flags;
        access_modes.push_back(flags & O_ACCMODE);
      }
    }
  }
}

// Read-only even where permissions would allow writing (root opens a 0444 file for writing
// too, so the mode is read from the descriptor itself while the picture is open).
TEST_F(GifReaderTest, ThePictureIsOpenedForReadingOnly) {
  picture_path = std::filesystem::canonical(dir_.path()).string() + "/pic.gif";
  const Bytes bytes = gif_fixtures::Build(Minimal());
  test_support::WriteFile(picture_path, std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(::chmod(picture_path.c_str(), 0444), 0);
  access_modes.clear();
  EXPECT_EQ(picture_harness::Run([&] {
              return maskgen::LoadGif(picture_path, 0, {&NoteAccessModes, nullptr}).result;
            }),
            Returned(GifResult::Decoded));
  EXPECT_EQ(access_modes, std::vector<int>{O_RDONLY});
}

TEST_F(GifReaderTest, ReadErrorsOfTheFileReachTheStop) {
  // Reading a directory fails with EISDIR: code 5 at the place of the read.
  const int fd = ::open(dir_.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (std::size_t buffer : {std::size_t{1}, std::size_t{1} << 16}) {
    SCOPED_TRACE(buffer);
    maskgen::FileSource source(fd, buffer);
    EXPECT_EQ(picture_harness::Run([&] {
                return maskgen::ReadGifStream(source, 0, picture_harness::Recorder()).result;
              }),
              StoppedAt(5, kSiteHeader));
  }
  ::close(fd);
}

}  // namespace
