// Handing a whole buffer to a descriptor: every byte arrives, in order, through partial writes,
// interrupting signals and a busy non-blocking pipe; a write that cannot be made says why.
#include "maskgen/write_whole.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace {

using maskgen::WhenBusy;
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

  // Reads until the writer end is closed; `between` runs before every read.
  template <typename Between>
  std::string ReadAll(Between between) {
    std::string got;
    char chunk[4096];
    for (;;) {
      between();
      const ssize_t n = read(reader(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return got;
      got.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Fills the pipe to the brim through a non-blocking writer.
  void Fill() {
    MakeWriterNonBlocking();
    const std::string block(4096, 'x');
    while (write(writer(), block.data(), block.size()) > 0) {
    }
  }

 private:
  static void Close(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int ends_[2] = {-1, -1};
  bool ok_ = false;
};

TEST(WriteWhole, EveryByteArrivesThroughPartialWritesOnABusyPipe) {
  Pipe pipe;
  ASSERT_TRUE(pipe.ok());
  pipe.MakeWriterNonBlocking();  // each write stores what the pipe has room for, or nothing
  const std::string bytes = ManyBytes();
  WriteEnd end = WriteEnd::Failed;
  std::thread writer([&] {
    end = WriteWhole(pipe.writer(), bytes.data(), bytes.size(), WhenBusy::Wait);
    pipe.CloseWriter();
  });
  const std::string got = pipe.ReadAll([] {});
  writer.join();
  EXPECT_EQ(end, WriteEnd::Whole);
  EXPECT_TRUE(got == bytes) << got.size() << " of " << bytes.size() << " bytes, or out of order";
}

void Interrupt(int) {}

// A signal without SA_RESTART cuts a blocking write short or makes it fail with EINTR; the
// writing goes on either way.
TEST(WriteWhole, EveryByteArrivesThroughInterruptingSignals) {
  struct sigaction action {};
  action.sa_handler = &Interrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  Pipe pipe;
  ASSERT_TRUE(pipe.ok());
  const std::string bytes = ManyBytes();
  WriteEnd end = WriteEnd::Failed;
  std::atomic<bool> written{false};
  std::thread writer([&] {
    end = WriteWhole(pipe.writer(), bytes.data(), bytes.size());
    written.store(true);
    pipe.CloseWriter();
  });
  const pthread_t writer_thread = writer.native_handle();
  int reads = 0;
  const std::string got = pipe.ReadAll([&] {
    // Every few reads the writer, most likely blocked on the full pipe, gets a signal.
    if (++reads % 16 == 0 && !written.load()) {
      pthread_kill(writer_thread, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  writer.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(end, WriteEnd::Whole);
  EXPECT_TRUE(got == bytes) << got.size() << " of " << bytes.size() << " bytes, or out of order";
}

TEST(WriteWhole, AFailedWriteLeavesItsErrorNumber) {
  struct Case {
    const char* name;
    int error_number;
  };
  const Case kCases[] = {
      {"a full device", ENOSPC},
      {"a pipe without a reader", EPIPE},
      {"a busy pipe that is not waited for", EAGAIN},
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
    if (c.error_number == EAGAIN) pipe.Fill();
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
