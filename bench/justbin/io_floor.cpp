// The I/O floor of a justbin run: reads SOURCE in 1 MB blocks and writes BYTES bytes to DEST in
// 1 MB blocks, the writes keeping pace with the reads, and does no other work. With BYTES the
// size of justbin's record file, its time is what reading the text and storing the records cost
// on their own.
//   io_floor SOURCE DEST BYTES
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "justbin/write_whole.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: io_floor SOURCE DEST BYTES\n");
    return 2;
  }
  const std::uint64_t total = std::strtoull(argv[3], nullptr, 10);
  const int source = open(argv[1], O_RDONLY | O_CLOEXEC);
  const int dest = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (source < 0 || dest < 0) {
    std::perror("io_floor");
    return 1;
  }
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  const std::unique_ptr<char[]> block(new char[kBlock]());
  const off_t source_size = lseek(source, 0, SEEK_END);
  lseek(source, 0, SEEK_SET);
  std::uint64_t read_so_far = 0, written = 0;
  while (true) {
    const ssize_t got = read(source, block.get(), kBlock);
    if (got < 0) return 1;
    read_so_far += static_cast<std::uint64_t>(got);
    // As many bytes written as justbin would have written for the text read so far.
    const std::uint64_t due =
        got == 0 || source_size <= 0
            ? total
            : static_cast<std::uint64_t>(static_cast<double>(total) * read_so_far / source_size);
    while (written < due) {
      const std::size_t size =
          static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, due - written));
      if (justbin::WriteWhole(dest, block.get(), size, justbin::OnInterrupt::WriteAgain).error !=
          0) {
        return 1;
      }
      written += size;
    }
    if (got == 0) break;
  }
  return close(dest) == 0 ? 0 : 1;
}
