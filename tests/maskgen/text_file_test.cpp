// A TextFile writing into a buffer lent by its caller: the same bytes reach the file, handed
// over at the same points as through a buffer of its own, and once the loan ends nothing more
// is written into the lent memory.
#include "maskgen/process/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maskgen/process/code_sites.h"

namespace {

using maskgen::TextFile;

constexpr std::size_t kBufferSize = 4096;

// Each hand-over to the system, as the file's size after it.
struct Recorded {
  std::string bytes;
  std::vector<off_t> hand_overs;
};

// Writes pieces of 1 to 97 bytes, 600 of them, noting the file's size after each write; with
// `lent`, the buffer is lent before the first write.
Recorded WritePieces(char* lent, std::size_t lent_size) {
  char name[] = "/tmp/text_file_testXXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  unlink(name);
  Recorded recorded;
  {
    TextFile file(fd, kBufferSize);
    if (lent != nullptr) file.Lend(lent, lent_size);
    off_t last = 0;
    for (int i = 0; i < 600; ++i) {
      const std::string piece(static_cast<std::size_t>(1 + i % 97),
                              static_cast<char>('a' + i % 26));
      file.Write(piece, maskgen::kSiteMaskLine);
      const off_t size = lseek(fd, 0, SEEK_END);
      if (size != last) recorded.hand_overs.push_back(size);
      last = size;
    }
    file.Flush(maskgen::kSiteMaskEnd);
    file.EndLoan();
  }
  recorded.bytes.resize(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)));
  EXPECT_EQ(pread(fd, recorded.bytes.data(), recorded.bytes.size(), 0),
            static_cast<ssize_t>(recorded.bytes.size()));
  close(fd);
  return recorded;
}

TEST(TextFileLoan, ALentBufferGivesTheSameBytesAtTheSameHandOvers) {
  const Recorded own = WritePieces(nullptr, 0);
  std::vector<char> lent(kBufferSize + 100, '#');
  const Recorded borrowed = WritePieces(lent.data(), lent.size());
  EXPECT_EQ(borrowed.bytes, own.bytes);
  EXPECT_EQ(borrowed.hand_overs, own.hand_overs);
  ASSERT_GT(own.hand_overs.size(), 3u) << "the pieces did not fill the buffer several times";
  // The file wrote there, up to its own size and not a byte beyond.
  EXPECT_NE(std::string(lent.data(), 8), std::string(8, '#'));
  EXPECT_EQ(std::string(lent.data() + kBufferSize, 100), std::string(100, '#'));
}

TEST(TextFileLoan, TooSmallALoanIsNotTaken) {
  std::vector<char> lent(kBufferSize - 1, '#');
  const Recorded borrowed = WritePieces(lent.data(), lent.size());
  EXPECT_EQ(borrowed.bytes, WritePieces(nullptr, 0).bytes);
  EXPECT_EQ(std::string(lent.data(), lent.size()), std::string(lent.size(), '#'));
}

TEST(TextFileLoan, AfterTheLoanWritesGoElsewhere) {
  char name[] = "/tmp/text_file_testXXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  unlink(name);
  std::vector<char> lent(kBufferSize, '#');
  TextFile file(fd, kBufferSize);
  file.Lend(lent.data(), lent.size());
  file.Write("during the loan\n", maskgen::kSiteMaskLine);
  // Not given back while bytes wait in it.
  file.EndLoan();
  file.Flush(maskgen::kSiteMaskEnd);
  file.EndLoan();
  const std::string seen(lent.data(), lent.size());
  file.Write("after the loan\n", maskgen::kSiteMaskLine);
  // Into a buffer of the file's own, which holds it until the flush.
  EXPECT_EQ(lseek(fd, 0, SEEK_END), 16);
  file.Flush(maskgen::kSiteMaskEnd);
  EXPECT_EQ(std::string(lent.data(), lent.size()), seen) << "a write after the loan went there";
  std::string bytes(64, '\0');
  bytes.resize(static_cast<std::size_t>(pread(fd, bytes.data(), bytes.size(), 0)));
  EXPECT_EQ(bytes, "during the loan\nafter the loan\n");
  close(fd);
}

}  // namespace
