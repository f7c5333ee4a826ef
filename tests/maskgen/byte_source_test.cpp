// Reading a file through FileSource: the bytes come whole and in order whatever the size of the
// requests, and how far the file has been read (its offset) shows the requests made: small
// ones over the first kGrowAfter bytes, the full size after them.
#include "maskgen/picture/byte_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maskgen/process/code_sites.h"
#include "support/temp_dir.h"

namespace {

using maskgen::FileSource;

constexpr maskgen::CodeSite kAt{1, 2};

// Random bytes of `size`, so that a byte lost or repeated anywhere shows.
std::string SomeBytes(std::size_t size) {
  std::mt19937 random(12345);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

class FileSourceTest : public ::testing::Test {
 protected:
  void Open(const std::string& bytes) {
    test_support::WriteFile(dir_ / "file", bytes);
    fd_ = ::open((dir_ / "file").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
  }
  ~FileSourceTest() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // How far the file has been read.
  off_t Offset() const { return ::lseek(fd_, 0, SEEK_CUR); }

  test_support::TempDir dir_;
  int fd_ = -1;
};

// Every way of taking bytes, across the change of request size and the ends of requests.
TEST_F(FileSourceTest, TheBytesComeWholeAndInOrderWhateverTheRequests) {
  const std::size_t size = FileSource::kGrowAfter + 3 * FileSource::kDefaultBufferSize + 123;
  const std::string bytes = SomeBytes(size);
  Open(bytes);
  for (const std::size_t buffer :
       {std::size_t{1}, std::size_t{512}, std::size_t{513}, FileSource::kFirstBufferSize,
        FileSource::kFirstBufferSize + 1, FileSource::kDefaultBufferSize}) {
    SCOPED_TRACE("buffer " + std::to_string(buffer));
    ASSERT_EQ(::lseek(fd_, 0, SEEK_SET), 0);
    FileSource source(fd_, buffer);
    std::string taken;
    std::vector<std::uint8_t> piece(70000);
    // Pieces of many sizes, among them ones longer than any request.
    for (std::size_t step = 0; !source.AtEnd(); ++step) {
      switch (step % 4) {
        case 0:
          taken += static_cast<char>(source.ReadByte(kAt));
          break;
        case 1: {
          const std::size_t got = source.ReadCounted(piece.data(), 1 + step * 37 % 70000, kAt);
          taken.append(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
          break;
        }
        case 2: {
          const std::size_t skip = std::min<std::size_t>(step * 101 % 20000, size - taken.size());
          source.Skip(skip, kAt);
          taken += bytes.substr(taken.size(), skip);
          break;
        }
        case 3: {
          const std::size_t got = source.ReadCounted(piece.data(), step % 600, kAt);
          taken.append(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
          break;
        }
      }
      ASSERT_EQ(taken.size(), std::min(taken.size(), size));
      ASSERT_TRUE(taken == bytes.substr(0, taken.size())) << "after " << taken.size() << " bytes";
    }
    EXPECT_EQ(taken.size(), size);
  }
}

// The offset after each byte taken shows the requests: a buffer larger than the first size
// reads in small requests until kGrowAfter bytes have come, then in its own size; a smaller one
// reads in its own size throughout.
TEST_F(FileSourceTest, RequestsAreSmallUntilTheFileShowsItselfLarge) {
  const std::size_t grow = FileSource::kGrowAfter;
  const std::size_t first = FileSource::kFirstBufferSize;
  Open(SomeBytes(grow + 2 * FileSource::kDefaultBufferSize));
  struct Case {
    std::size_t buffer;
    std::size_t after_first_byte;  // the offset once one byte is taken
    std::size_t after_grow;        // once kGrowAfter bytes and one more are taken
  };
  const Case kCases[] = {
      {FileSource::kDefaultBufferSize, first, grow + FileSource::kDefaultBufferSize},
      {first + 4096, first, grow + first + 4096},
      {first, first, grow + first},
      {4096, 4096, grow + 4096},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("buffer " + std::to_string(c.buffer));
    ASSERT_EQ(::lseek(fd_, 0, SEEK_SET), 0);
    FileSource source(fd_, c.buffer);
    source.ReadByte(kAt);
    EXPECT_EQ(Offset(), static_cast<off_t>(c.after_first_byte));
    source.Skip(grow - 1, kAt);
    EXPECT_EQ(Offset(), static_cast<off_t>(grow));
    source.ReadByte(kAt);
    EXPECT_EQ(Offset(), static_cast<off_t>(c.after_grow));
  }
}

// A small file is read in one request and its end found by the next.
TEST_F(FileSourceTest, ASmallFileIsReadInOneRequest) {
  const std::string bytes = SomeBytes(5000);
  Open(bytes);
  FileSource source(fd_);
  std::vector<std::uint8_t> all(6000);
  EXPECT_EQ(source.ReadCounted(all.data(), all.size(), kAt), bytes.size());
  EXPECT_TRUE(std::string(all.begin(), all.begin() + 5000) == bytes);
  EXPECT_TRUE(source.AtEnd());
  EXPECT_EQ(Offset(), 5000);
}

}  // namespace
