// Handing a whole buffer to a pipe in non-blocking mode that is full when the writing begins
// and whose reader starts late and reads slowly: every byte arrives and the pipe keeps its
// mode. An ending signal that comes during the wait gives up a console text, never a record write.
#include "justbin/write_whole.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "justbin/ending_signals.h"
#include "support/task_state.h"

namespace {

using justbin::OnInterrupt;
using justbin::WriteWhole;

// The ending signal the tests send; its handler only notes it.
constexpr int kEndingSignal = SIGTERM;

std::string ManyBytes() {
  std::string bytes(std::size_t{1} << 18, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 509);
  return bytes;
}

// A pipe whose write end is non-blocking and already holds a pipe's worth of filler.
class FullPipe {
 public:
  FullPipe() {
    if (pipe2(ends_, O_CLOEXEC) != 0) return;
    fcntl(ends_[1], F_SETFL, fcntl(ends_[1], F_GETFL) | O_NONBLOCK);
    const std::string block(4096, '#');
    for (ssize_t n; (n = write(ends_[1], block.data(), block.size())) > 0;) {
      filler_ += static_cast<std::size_t>(n);
    }
  }
  ~FullPipe() {
    CloseWriter();
    if (ends_[0] >= 0) close(ends_[0]);
  }
  FullPipe(const FullPipe&) = delete;
  FullPipe& operator=(const FullPipe&) = delete;

  bool ok() const { return ends_[0] >= 0 && filler_ > 0; }
  int writer() const { return ends_[1]; }
  void CloseWriter() {
    if (ends_[1] >= 0) close(ends_[1]);
    ends_[1] = -1;
  }

  // Reads 1000 bytes at a time with a pause after each, until the writer end is closed;
  // returns what came after the filler.
  std::string ReadSlowly() {
    std::string got;
    char chunk[1000];
    for (;;) {
      const ssize_t n = read(ends_[0], chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return got.substr(std::min(filler_, got.size()));
  }

 private:
  int ends_[2] = {-1, -1};
  std::size_t filler_ = 0;
};

TEST(WriteWhole, ANonBlockingPipeIsWaitedForAndAnEndingSignalGivesUpOnlyAConsoleText) {
  struct Case {
    const char* name;
    OnInterrupt on_interrupt;
    bool signal_before;  // an ending signal is pending already when the writing begins
    bool signal_during;  // an ending signal comes while the writing waits on the full pipe
    bool want_whole;
  };
  const Case kCases[] = {
      {"console text", OnInterrupt::GiveUp, false, false, true},
      {"record write", OnInterrupt::WriteAgain, false, false, true},
      {"console text, an ending signal during the wait", OnInterrupt::GiveUp, false, true, false},
      {"record write, an ending signal during the wait", OnInterrupt::WriteAgain, false, true,
       true},
      {"console text after an ending signal (the break line)", OnInterrupt::GiveUp, true, false,
       true},
      {"console text after an ending signal, another during the wait", OnInterrupt::GiveUp, true,
       true, false},
  };
  justbin::InstallSignalHandlers();
  struct sigaction now {};
  sigaction(kEndingSignal, nullptr, &now);
  if (now.sa_handler == SIG_IGN) GTEST_SKIP() << "SIGTERM is ignored here, so it cannot be sent";
  const std::string bytes = ManyBytes();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    justbin::ResetEndingSignals();
    FullPipe pipe;
    ASSERT_TRUE(pipe.ok());
    const pthread_t writer = pthread_self();
    const pid_t writer_task = gettid();
    std::string got;
    bool waited = false, taken = true;
    std::thread reader([&] {
      // The writer waits for room in ppoll; an ending signal sent then is taken before the reading.
      waited = test_support::AwaitWaitChannel(writer_task, "poll");
      if (c.signal_during) {
        pthread_kill(writer, kEndingSignal);
        taken = test_support::AwaitSignalTaken(writer_task, kEndingSignal);
      }
      got = pipe.ReadSlowly();
    });
    if (c.signal_before) pthread_kill(writer, kEndingSignal);
    const auto wrote = WriteWhole(pipe.writer(), bytes.data(), bytes.size(), c.on_interrupt);
    const int flags = fcntl(pipe.writer(), F_GETFL);
    pipe.CloseWriter();
    reader.join();
    if (!waited) GTEST_SKIP() << "the kernel does not show where the writer waits";
    EXPECT_TRUE(taken) << "the writer did not take the ending signal during its wait";
    EXPECT_EQ(justbin::PendingEndingSignal(),
              c.signal_before || c.signal_during ? kEndingSignal : 0);
    justbin::ResetEndingSignals();
    EXPECT_NE(flags & O_NONBLOCK, 0) << "the shared mode was changed";
    if (c.want_whole) {
      EXPECT_EQ(wrote.error, 0);
      EXPECT_EQ(wrote.written, bytes.size());
    } else {
      EXPECT_EQ(wrote.error, EINTR);
      EXPECT_LT(wrote.written, bytes.size());
    }
    EXPECT_TRUE(got == bytes.substr(0, wrote.written))
        << got.size() << " bytes arrived, " << wrote.written << " written, or out of order";
  }
}

}  // namespace
