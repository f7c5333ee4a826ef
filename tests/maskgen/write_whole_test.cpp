// Handing a whole buffer to a descriptor: every byte arrives, in order, through partial writes,
// interrupting signals and a busy non-blocking pipe, whose mode stays as it was; a write that
// cannot be made says why.
#include "maskgen/process/write_whole.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace {

using maskgen::WriteEnd;
using maskgen::WriteWhole;

// Far more than a pipe holds, so the writer must wait for the reader many times over.
std::string ManyBytes() {
  std::string bytes(1 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

class Pipe {
 public:
  Pipe() { ok_ = pipe2(ends_, O_CLOEXEC) == 0; }
  ~Pipe() {
    CloseReader();
    CloseWriter();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool ok() const { return ok_; }
  int reader() const { return ends_[0]; }
  int writer() const { return ends_[1]; }
  void MakeWriterNonBlocking() { fcntl(writer(), F_SETFL, fcntl(writer(), F_GETFL) | O_NONBLOCK); }
  void CloseReader() { Close(ends_[0]); }
  void CloseWriter() { Close(ends_[1]); }

  // Reads until the writer end is closed, at most `read_size` bytes at a time; `between` runs
  // before every read.
  template <typename Between>
  std::string ReadAll(std::size_t read_size, Between between) {
    std::string got;
    char chunk[4096];
    for (;;) {
      between();
      const ssize_t n = read(reader(), chunk, std::min(read_size, sizeof chunk));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return got;
      got.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Fills the pipe to the brim, and leaves the writer blocking again; returns the bytes put in.
  std::size_t Fill() {
    const int mode = fcntl(writer(), F_GETFL);
    fcntl(writer(), F_SETFL, mode | O_NONBLOCK);
    const std::string block(4096, 'x');
    std::size_t filled = 0;
    for (ssize_t n; (n = write(writer(), block.data(), block.size())) > 0;) {
      filled += static_cast<std::size_t>(n);
    }
    fcntl(writer(), F_SETFL, mode);
    return filled;
  }

 private:
  static void Close(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int ends_[2] = {-1, -1};
  bool ok_ = false;
};

void Interrupt(int) {}

// How the pipe is handed over and read. A non-blocking pipe makes each write store what the
// pipe has room for, or fail with EAGAIN when it has none; the descriptor's mode must stay as
// it was, since a parent shares it.
struct Reader {
  const char* name;
  bool non_blocking;
  bool full_at_start;     // the pipe holds a pipe's worth of filler before the writing
  int delay_ms;           // nothing is read at first
  std::size_t read_size;  // bytes taken by each read
  int pause_us;           // between reads
  bool signals;           // the writer gets a signal without SA_RESTART every few reads
  std::size_t bytes = 1 << 20;
};

// A signal without SA_RESTART cuts a blocking write short or makes it fail with EINTR, and
// makes the wait for a busy pipe return early; the writing goes on either way.
TEST(WriteWhole, EveryByteArrivesWhateverThePipeAndItsReader) {
  const Reader kReaders[] = {
      {"blocking, signals", false, false, 0, 4096, 200, true},
      {"non-blocking, a reader that keeps up", true, false, 0, 4096, 0, false},
      {"non-blocking and full, a reader that starts late", true, true, 300, 4096, 0, false},
      {"non-blocking, small slow reads", true, false, 0, 1000, 100, false, 1 << 18},
      {"non-blocking and full, small slow reads, signals", true, true, 100, 777, 100, true,
       1 << 18},
  };
  struct sigaction action {};
  action.sa_handler = &Interrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  for (const auto& r : kReaders) {
    SCOPED_TRACE(r.name);
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    std::size_t filler = 0;
    if (r.full_at_start) filler = pipe.Fill();
    if (r.non_blocking) pipe.MakeWriterNonBlocking();
    const std::string bytes = ManyBytes().substr(0, r.bytes);
    WriteEnd end = WriteEnd::Failed;
    int mode_after = 0;
    std::atomic<bool> written{false};
    std::thread writer([&] {
      end = WriteWhole(pipe.writer(), bytes.data(), bytes.size());
      mode_after = fcntl(pipe.writer(), F_GETFL);
      written.store(true);
      pipe.CloseWriter();
    });
    const pthread_t writer_thread = writer.native_handle();
    std::this_thread::sleep_for(std::chrono::milliseconds(r.delay_ms));
    int reads = 0;
    const std::string got = pipe.ReadAll(r.read_size, [&] {
      if (r.signals && ++reads % 16 == 0 && !written.load()) {
        pthread_kill(writer_thread, SIGUSR1);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(r.pause_us));
    });
    writer.join();
    EXPECT_EQ(end, WriteEnd::Whole);
    ASSERT_GE(got.size(), filler);
    EXPECT_TRUE(got.substr(filler) == bytes)
        << got.size() - filler << " of " << bytes.size() << " bytes, or out of order";
    EXPECT_EQ((mode_after & O_NONBLOCK) != 0, r.non_blocking);
  }
  sigaction(SIGUSR1, &previous, nullptr);
}

TEST(WriteWhole, AFailedWriteLeavesItsErrorNumber) {
  struct Case {
    const char* name;
    int error_number;
  };
  const Case kCases[] = {
      {"a full device", ENOSPC},
      {"a pipe without a reader", EPIPE},
      {"a descriptor that is not open", EBADF},
  };
  const auto previous_sigpipe = signal(SIGPIPE, SIG_IGN);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    int fd = pipe.writer();
    if (c.error_number == ENOSPC) fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (c.error_number == EPIPE) pipe.CloseReader();
    if (c.error_number == EBADF) fd = 1 << 20;
    ASSERT_GE(fd, 0);
    errno = 0;
    EXPECT_EQ(WriteWhole(fd, "text", 4), WriteEnd::Failed);
    EXPECT_EQ(errno, c.error_number);
    if (c.error_number == ENOSPC) close(fd);
  }
  signal(SIGPIPE, previous_sigpipe);
}

TEST(WriteWhole, NothingToWriteIsWhole) {
  EXPECT_EQ(WriteWhole(1 << 20, "", 0), WriteEnd::Whole);
}

}  // namespace
