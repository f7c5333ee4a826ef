// Faults shown on the built justbin: a record file that cannot be created or written (full
// device, I/O errors injected by strace, a file-size limit), a source read that fails, Dest
// naming the source itself, standard descriptors closed at start, and the user's break.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_test_support.h"
#include "support/run_program.h"
#include "support/task_state.h"
#include "support/temp_dir.h"

namespace {

using justbin_program::ConvertingLine;
using justbin_program::Record;
using justbin_program::RunJustbin;
using justbin_program::SameBytes;
using test_support::AwaitSignalTaken;
using test_support::AwaitWaitChannel;
using test_support::FileExists;
using test_support::ProgramRun;
using test_support::ReadFile;
using test_support::RunOptions;
using test_support::RunProgram;
using test_support::TempDir;
using test_support::WriteFile;

// Lines of 15 characters with one space, converted at width 15: each record is the line as it
// is and one 00h, so the records of any run are easy to tell. With its CR LF a line is 17
// bytes, so large blocks of the text end inside a line.
constexpr int kWidth = 15;
std::string NumberedLine(int number) {
  char line[32];
  std::snprintf(line, sizeof line, "line %010d", number);
  return line;
}
std::string NumberedText(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += NumberedLine(i) + "\r\n";
  return text;
}
std::string NumberedRecords(int records) {
  std::string bytes;
  for (int i = 1; i <= records; ++i) bytes += Record(NumberedLine(i), kWidth);
  return bytes;
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

TEST(ProgramFaults, DestThatCannotBeCreatedOrWritten) {
  struct Case {
    const char* name;
    std::string dest;
    std::string want_err;
  };
  const Case kCases[] = {
      {"a full device", "/dev/full",
       "justbin: cannot write \"/dev/full\": No space left on device\n"},
      {"a directory that does not exist", "nodir/out.bin",
       "justbin: cannot create \"nodir/out.bin\": No such file or directory\n"},
      {"a directory", "adir", "justbin: cannot create \"adir\": Is a directory\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = NumberedText(3);
    WriteFile(dir / "in.txt", source);
    ASSERT_EQ(mkdir((dir / "adir").c_str(), 0755), 0);
    const auto run = RunJustbin(dir, {"in.txt", c.dest, std::to_string(kWidth)});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, ConvertingLine("in.txt", c.dest, kWidth));
    EXPECT_EQ(run.err, c.want_err);
    EXPECT_FALSE(FileExists(dir / "nodir"));
    EXPECT_EQ(ReadFile(dir / "in.txt"), source);
  }
}

TEST(ProgramFaults, DestThatIsTheSourceIsRefusedUntouched) {
  struct Case {
    const char* name;
    std::string dest;
    void (*make)(const TempDir& dir);
  };
  const Case kCases[] = {
      {"a symbolic link to it", "link.txt",
       [](const TempDir& dir) { ASSERT_EQ(symlink("in.txt", (dir / "link.txt").c_str()), 0); }},
      {"a hard link to it", "hard.txt",
       [](const TempDir& dir) {
         ASSERT_EQ(link((dir / "in.txt").c_str(), (dir / "hard.txt").c_str()), 0);
       }},
      {"another spelling", "./sub/../in.txt",
       [](const TempDir& dir) { ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = NumberedText(3);
    WriteFile(dir / "in.txt", source);
    c.make(dir);
    const auto run = RunJustbin(dir, {"in.txt", c.dest, std::to_string(kWidth)});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, ConvertingLine("in.txt", c.dest, kWidth));
    EXPECT_EQ(run.err,
              "justbin: \"" + c.dest + "\" is the same file as \"in.txt\"; it is left as it is\n");
    EXPECT_EQ(ReadFile(dir / "in.txt"), source);
  }
}

// The strace to inject errors with, or empty (with the reason in `why`) when there is none or
// it cannot trace here (a container that forbids ptrace, say).
std::string UsableStrace(std::string& why) {
  const std::string strace = FindProgram("strace");
  if (strace.empty()) {
    why = "strace is not installed (scripts/install-deps test)";
    return "";
  }
  const auto probe = RunProgram({strace, "-f", "-qq", "-o", "/dev/null", "true"});
  if (probe.exit_status != 0) {
    why = "strace cannot trace here: " + probe.err;
    return "";
  }
  return strace;
}

// Runs justbin under strace, which makes call number `when` of `call` (read or write) on the
// file `target` fail with EIO. Only calls on that file are counted, so the loader's reads and
// the console's writes do not shift the count. The log is returned in `log`.
ProgramRun RunWithInjectedError(const TempDir& dir, const std::string& strace,
                                const std::string& call, int when, const std::string& target,
                                std::string& log) {
  const std::string log_path = dir / "strace.log";
  // The leak checker cannot work under a tracer; the sanitizer build would fail for that alone.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string no_leak_check =
      std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
  const std::string inject = call + ":error=EIO:when=" + std::to_string(when);
  std::vector<std::string> argv = {strace, "-f", "-qq", "-o", log_path, "-E", no_leak_check};
  argv.insert(argv.end(), {"-P", dir / target, "-e", "trace=" + call, "-e", "inject=" + inject});
  argv.insert(argv.end(), {JUSTBIN_PATH, "in.txt", "out.bin", std::to_string(kWidth)});
  RunOptions options;
  options.working_dir = dir.path();
  options.time_limit_seconds = 120;
  const auto run = RunProgram(argv, options);
  log = ReadFile(log_path);
  return run;
}

// The values returned by the calls in a strace log that were not made to fail, in order.
std::vector<long> ReturnedCounts(const std::string& log) {
  std::vector<long> counts;
  std::stringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    const auto equals = line.rfind(") = ");
    if (equals == std::string::npos || line.find("INJECTED") != std::string::npos) continue;
    counts.push_back(std::stol(line.substr(equals + 4)));
  }
  return counts;
}

TEST(ProgramFaults, InjectedIoErrorOnARecordWrite) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  // More records than one batch, so the second write of the file has records behind it.
  constexpr int kLines = 100000;
  const std::string source = NumberedText(kLines);
  const std::string all_records = NumberedRecords(kLines);
  for (int when : {1, 2}) {
    SCOPED_TRACE("failing write " + std::to_string(when));
    TempDir dir;
    WriteFile(dir / "in.txt", source);
    std::string log;
    const auto run = RunWithInjectedError(dir, strace, "write", when, "out.bin", log);
    ASSERT_FALSE(run.timed_out);
    ASSERT_NE(log.find("EIO (Input/output error) (INJECTED)"), std::string::npos) << log;
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, ConvertingLine("in.txt", "out.bin", kWidth));
    EXPECT_EQ(run.err, "justbin: cannot write \"out.bin\": Input/output error\n");
    // What the writes before the failing one stored stays, and it is whole records.
    long stored = 0;
    for (long count : ReturnedCounts(log)) stored += count;
    EXPECT_EQ(stored == 0, when == 1);
    EXPECT_EQ(stored % (kWidth + 1), 0);
    EXPECT_LT(stored, static_cast<long>(all_records.size()));
    EXPECT_TRUE(SameBytes(ReadFile(dir / "out.bin"),
                          all_records.substr(0, static_cast<std::size_t>(stored))));
  }
}

TEST(ProgramFaults, InjectedIoErrorOnASourceRead) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  constexpr int kLines = 50000;  // more than one read's worth
  const std::string source = NumberedText(kLines);
  for (int when : {1, 2}) {
    SCOPED_TRACE("failing read " + std::to_string(when));
    TempDir dir;
    WriteFile(dir / "in.txt", source);
    std::string log;
    const auto run = RunWithInjectedError(dir, strace, "read", when, "in.txt", log);
    ASSERT_FALSE(run.timed_out);
    ASSERT_NE(log.find("EIO (Input/output error) (INJECTED)"), std::string::npos) << log;
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, ConvertingLine("in.txt", "out.bin", kWidth));
    EXPECT_EQ(run.err, "justbin: cannot read \"in.txt\": Input/output error\n");
    // Every line whose end came in before the failure has its record; no record of a line
    // cut short by the failure, and nothing after it.
    long got = 0;
    for (long count : ReturnedCounts(log)) got += count;
    ASSERT_LT(got, static_cast<long>(source.size()));
    const std::string before = source.substr(0, static_cast<std::size_t>(got));
    const int whole_lines = static_cast<int>(std::count(before.begin(), before.end(), '\r'));
    EXPECT_EQ(whole_lines == 0, when == 1);
    EXPECT_TRUE(SameBytes(ReadFile(dir / "out.bin"), NumberedRecords(whole_lines)));
    EXPECT_TRUE(SameBytes(ReadFile(dir / "in.txt"), source));
  }
}

TEST(ProgramFaults, FileSizeLimitIsAWriteFailure) {
  // A limit that falls inside a record: the program must neither die of SIGXFSZ nor leave
  // part of a record behind.
  const std::string prlimit = FindProgram("prlimit");
  constexpr int kLimit = 100007;  // 6250 records and 7 bytes of the next
  if (prlimit.empty()) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  TempDir dir;
  WriteFile(dir / "in.txt", NumberedText(20000));
  RunOptions options;
  options.working_dir = dir.path();
  options.time_limit_seconds = 60;
  const auto run = RunProgram({prlimit, "--fsize=" + std::to_string(kLimit), JUSTBIN_PATH, "in.txt",
                               "out.bin", std::to_string(kWidth)},
                              options);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, ConvertingLine("in.txt", "out.bin", kWidth));
  EXPECT_EQ(run.err, "justbin: cannot write \"out.bin\": File too large\n");
  EXPECT_TRUE(SameBytes(ReadFile(dir / "out.bin"), NumberedRecords(kLimit / (kWidth + 1))));
}

TEST(ProgramFaults, OutOfMemoryLeavesDestAsItWas) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than any limit here";
#endif
  // Limits of the address space every 256 KB from 1 MB on, until well past the first run that
  // succeeds (so past where the writer thread can start too). Every run either converts it all
  // or ends with the out-of-memory line and leaves DEST as it was; below a certain limit the
  // system's loader cannot map the C library, and the program never starts.
  const std::string prlimit = FindProgram("prlimit");
  if (prlimit.empty()) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  constexpr int kLines = 100000;  // records for more than one batch
  TempDir dir;
  WriteFile(dir / "in.txt", NumberedText(kLines));
  const std::string all_records = NumberedRecords(kLines);
  const std::string conv = ConvertingLine("in.txt", "out.bin", kWidth);
  int not_started = 0, out_of_memory = 0, converted = 0;
  for (long kb = 1024; converted < 64; kb += 256) {
    SCOPED_TRACE(std::to_string(kb) + " KB");
    ASSERT_LT(kb, 256 * 1024) << "no run succeeded";
    WriteFile(dir / "out.bin", "old records");
    RunOptions options;
    options.working_dir = dir.path();
    options.time_limit_seconds = 60;
    const auto run = RunProgram({prlimit, "--as=" + std::to_string(kb * 1024), JUSTBIN_PATH,
                                 "in.txt", "out.bin", std::to_string(kWidth)},
                                options);
    ASSERT_FALSE(run.timed_out);
    const std::string dest = ReadFile(dir / "out.bin");
    if (run.exit_status == 127 && !run.err.empty() && !run.err.starts_with("justbin:")) {
      // The loader's own message: the C library or its thread data could not be mapped.
      ASSERT_EQ(converted + out_of_memory, 0) << "the loader failed above a limit that it passed";
      ++not_started;
      EXPECT_EQ(dest, "old records");
    } else if (run.exit_status == 1) {
      ++out_of_memory;
      EXPECT_EQ(run.out, conv);
      EXPECT_EQ(run.err, "justbin: out of memory; \"out.bin\" is left as it is\n");
      EXPECT_EQ(dest, "old records");
    } else {
      ++converted;
      ASSERT_EQ(run.exit_status, 0) << run.err;
      EXPECT_EQ(run.out, conv);
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(SameBytes(dest, all_records));
    }
  }
  EXPECT_GT(out_of_memory, 0) << "no limit fell where the program starts but lacks its blocks";
  RecordProperty("loader_failures", not_started);
}

TEST(ProgramFaults, ClosedStandardDescriptorsDoNotReceiveRecordsOrText) {
  // With 0 to 2 closed, the source and the record file would take their numbers, and console
  // text (echo lines, the message) would land among the records.
  for (const char* closing : {"<&- >&- 2>&-", "<&- >&-"}) {
    SCOPED_TRACE(closing);
    TempDir dir;
    WriteFile(dir / "in.txt", "one two\r\nthree four five six\r\n");
    RunOptions options;
    options.working_dir = dir.path();
    options.time_limit_seconds = 60;
    const auto run = RunProgram({"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + closing,
                                 JUSTBIN_PATH, "in.txt", "out.bin", "10", "/E"},
                                options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 1) << "line 2 is too long";
    EXPECT_EQ(ReadFile(dir / "out.bin"), Record("one    two", 10));
    EXPECT_EQ(ReadFile(dir / "in.txt"), "one two\r\nthree four five six\r\n");
  }
}

// justbin started in the background of the test, so that the test can feed its source and
// send it signals while it runs. Standard input is /dev/null; SIGINT has its default action,
// as under an interactive shell, whatever the test itself was started with.
class BackgroundJustbin {
 public:
  BackgroundJustbin(const TempDir& dir, const std::vector<std::string>& words) {
    std::vector<std::string> args = {JUSTBIN_PATH};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      signal(SIGINT, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      const int in = open("/dev/null", O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0 ||
          chdir(dir.path().c_str()) != 0) {
        _exit(126);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
  }

  ~BackgroundJustbin() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
  }

  pid_t pid() const { return pid_; }

  // Bytes the program has written to standard output that the test has not collected yet.
  std::size_t OutputInPipe() const {
    int count = 0;
    return ioctl(out_fd_, FIONREAD, &count) == 0 ? run_.out.size() + std::size_t(count) : 0;
  }

  // Collects standard output until it holds `text`; false when the program ended first or
  // the time ran out.
  bool AwaitOutput(const std::string& text, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (run_.out.find(text) == std::string::npos) {
      if (!Collect(deadline)) return false;
    }
    return true;
  }

  // Collects everything up to the program's end and its status; kills it at the deadline.
  ProgramRun Finish(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (Collect(deadline)) {
    }
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        run_.timed_out = true;
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      usleep(1000);
    }
    ended_ = true;
    run_.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run_;
  }

 private:
  // Waits for more output; false once both pipes are closed or at the deadline.
  bool Collect(std::chrono::steady_clock::time_point deadline) {
    while (out_open_ || err_open_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return false;
      pollfd fds[2] = {{out_open_ ? out_fd_ : -1, POLLIN, 0},
                       {err_open_ ? err_fd_ : -1, POLLIN, 0}};
      if (poll(fds, 2, static_cast<int>(std::min<long long>(left, 200))) <= 0) continue;
      bool got = false;
      got |= Drain(fds[0], run_.out, out_open_);
      got |= Drain(fds[1], run_.err, err_open_);
      if (got) return true;
    }
    return false;
  }

  static bool Drain(const pollfd& fd, std::string& into, bool& open) {
    if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
    char chunk[65536];
    const ssize_t got = read(fd.fd, chunk, sizeof chunk);
    if (got > 0) {
      into.append(chunk, static_cast<std::size_t>(got));
      return true;
    }
    open = false;
    return false;
  }

  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  bool out_open_ = true, err_open_ = true;
  bool ended_ = false;
  ProgramRun run_;
};

// Opens a FIFO for writing without waiting for a reader (read and write, which Linux allows),
// so the test holds it open: the program never sees its end.
int HoldFifoOpen(const std::string& path, int flags = 0) {
  if (mkfifo(path.c_str(), 0644) != 0) return -1;
  return open(path.c_str(), O_RDWR | O_CLOEXEC | flags);
}

// Bytes waiting in the pipe or FIFO of `fd` (0 when that cannot be told).
std::size_t BytesInPipe(int fd) {
  int count = 0;
  return ioctl(fd, FIONREAD, &count) == 0 ? static_cast<std::size_t>(count) : 0;
}

void WriteAllTo(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(wrote, 0);
    done += static_cast<std::size_t>(wrote);
  }
}

TEST(ProgramBreak, SigintWhileAReadWaitsForMoreLines) {
  TempDir dir;
  const int fifo = HoldFifoOpen(dir / "in.fifo");
  ASSERT_GE(fifo, 0);
  WriteAllTo(fifo, "one two\r\nthree\r\n");
  BackgroundJustbin justbin(dir, {"in.fifo", "out.bin", "10", "/E"});
  ASSERT_GT(justbin.pid(), 0);
  // Both lines are echoed, so the program has their records and now waits for a third line.
  ASSERT_TRUE(justbin.AwaitOutput("2: three\r\n", 60));
  ASSERT_EQ(kill(justbin.pid(), SIGINT), 0);
  const auto run = justbin.Finish(60);
  close(fifo);  // only now: the program ended while the source was still open
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.out, ConvertingLine("in.fifo", "out.bin", 10) + "1: one two\r\n2: three\r\n^C\r\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir / "out.bin"), Record("one    two", 10) + Record("three", 10));
}

TEST(ProgramBreak, SigintDuringALongRunKeepsEveryFinishedRecord) {
  TempDir dir;
  const int fifo = HoldFifoOpen(dir / "in.fifo", O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  // A feeder that keeps the source flowing for as long as the test wants.
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    std::string pending;
    int next = 1;
    while (!stop) {
      while (pending.size() < 65536) pending += NumberedLine(next++) + "\r\n";
      pollfd room{fifo, POLLOUT, 0};
      if (poll(&room, 1, 50) <= 0) continue;
      const ssize_t wrote = write(fifo, pending.data(), pending.size());
      if (wrote > 0) pending.erase(0, static_cast<std::size_t>(wrote));
    }
  });
  BackgroundJustbin justbin(dir, {"in.fifo", "out.bin", std::to_string(kWidth), "/E"});
  ASSERT_GT(justbin.pid(), 0);
  const bool flowing = justbin.AwaitOutput("\r\n20000: ", 60);
  if (flowing) kill(justbin.pid(), SIGINT);
  const auto run = justbin.Finish(60);
  stop = true;
  feeder.join();
  close(fifo);
  ASSERT_TRUE(flowing) << run.out.size() << " bytes of output";
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 255);
  // Every line echoed has its record in the file, and no other line has.
  const std::string records = ReadFile(dir / "out.bin");
  ASSERT_EQ(records.size() % (kWidth + 1), 0u);
  const int finished = static_cast<int>(records.size() / (kWidth + 1));
  EXPECT_GE(finished, 20000);
  EXPECT_TRUE(SameBytes(records, NumberedRecords(finished)));
  std::string want_out = ConvertingLine("in.fifo", "out.bin", kWidth);
  for (int i = 1; i <= finished; ++i) {
    want_out += std::to_string(i) + ": " + NumberedLine(i) + "\r\n";
  }
  EXPECT_TRUE(SameBytes(run.out, want_out + "^C\r\n"));
  EXPECT_EQ(run.err, "");
}

TEST(ProgramBreak, SigintWithoutEchoKeepsWholeRecordsOfTheFirstLines) {
  // Without echo the records of a file are built by the builder threads. DEST is a FIFO whose
  // reader stops for a while after the first megabyte, so that the run is in the middle of the
  // text when the break comes: once the reader goes on, the records of the lines from the first
  // up to some line arrive whole, nothing after them, and the run ends as a break.
  TempDir dir;
  constexpr int kLines = 400000;  // 6.4 MB of records
  WriteFile(dir / "in.txt", NumberedText(kLines));
  const int fifo = HoldFifoOpen(dir / "out.fifo", O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  std::atomic<std::size_t> received{0};
  std::atomic<bool> paused{false}, resumed{false}, stop{false};
  std::string got;
  std::thread reader([&] {
    while (!stop) {
      pollfd ready{fifo, POLLIN, 0};
      if ((paused && !resumed) || poll(&ready, 1, 20) <= 0) {
        usleep(1000);
        continue;
      }
      char bytes[65536];
      const ssize_t count = read(fifo, bytes, sizeof bytes);
      if (count > 0) got.append(bytes, static_cast<std::size_t>(count));
      received = got.size();
      if (got.size() > (1 << 20)) paused = true;
    }
  });
  BackgroundJustbin justbin(dir, {"in.txt", "out.fifo", std::to_string(kWidth)});
  ASSERT_GT(justbin.pid(), 0);
  for (int tries = 0; tries < 3000 && !paused; ++tries) usleep(10000);
  const bool flowing = paused;
  // The signal arrives while the records wait for the reader.
  const bool taken =
      flowing && kill(justbin.pid(), SIGINT) == 0 && AwaitSignalTaken(justbin.pid(), SIGINT);
  resumed = true;
  const auto run = justbin.Finish(60);
  // The reader takes what is left in the FIFO.
  for (int tries = 0; tries < 10000 && BytesInPipe(fifo) > 0; ++tries) usleep(1000);
  stop = true;
  reader.join();
  const std::size_t left = BytesInPipe(fifo);
  close(fifo);
  ASSERT_TRUE(flowing) << received << " bytes arrived";
  ASSERT_TRUE(taken) << "the program did not take the break while its records waited";
  ASSERT_EQ(left, 0u) << "the reader did not take what was left in the FIFO";
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.out, ConvertingLine("in.txt", "out.fifo", kWidth) + "^C\r\n");
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(got.size() % (kWidth + 1), 0u);
  const int finished = static_cast<int>(got.size() / (kWidth + 1));
  EXPECT_LT(finished, kLines);
  EXPECT_TRUE(SameBytes(got, NumberedRecords(finished)));
}

TEST(ProgramBreak, ALineTooLongFromAPipeEndsTheRunAtOnce) {
  // The writer of the pipe sends a line too long and then nothing, holding the pipe open: the
  // run ends on that line without waiting for more input.
  TempDir dir;
  const int fifo = HoldFifoOpen(dir / "in.fifo");
  ASSERT_GE(fifo, 0);
  WriteAllTo(fifo, "one two\r\nthree four five six\r\n");
  BackgroundJustbin justbin(dir, {"in.fifo", "out.bin", "10"});
  ASSERT_GT(justbin.pid(), 0);
  const auto run = justbin.Finish(20);
  close(fifo);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, ConvertingLine("in.fifo", "out.bin", 10) +
                         "Error in line 2 (length>10) so Exiting!\r\n");
  EXPECT_EQ(ReadFile(dir / "out.bin"), Record("one    two", 10));
}

TEST(ProgramBreak, SigintWhileOpeningAFifoNobodyWrites) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "in.fifo").c_str(), 0644), 0);
  BackgroundJustbin justbin(dir, {"in.fifo", "out.bin", "10"});
  ASSERT_GT(justbin.pid(), 0);
  // The kernel names the place where an open of a FIFO waits for the other end.
  if (!AwaitWaitChannel(justbin.pid(), "wait_for_partner")) {
    GTEST_SKIP() << "the kernel does not show where the program waits";
  }
  ASSERT_EQ(kill(justbin.pid(), SIGINT), 0);
  const auto run = justbin.Finish(60);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.out, "^C\r\n");
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(FileExists(dir / "out.bin"));
}

TEST(ProgramBreak, SigintWhileAnEchoWaitsOnAPipeNobodyReads) {
  // A long conversion from a regular file, echoed into a pipe the test does not read until
  // the break: the run waits on its echo, and the break ends it within that line.
  TempDir dir;
  constexpr int kLines = 200000;
  WriteFile(dir / "in.txt", NumberedText(kLines));
  BackgroundJustbin justbin(dir, {"in.txt", "out.bin", std::to_string(kWidth), "/E"});
  ASSERT_GT(justbin.pid(), 0);
  if (!AwaitWaitChannel(justbin.pid(), "pipe_write")) {
    GTEST_SKIP() << "the kernel does not show where the program waits";
  }
  // The pipe holds the converting line and the echo lines before the one that waits.
  const std::size_t in_pipe = justbin.OutputInPipe();
  std::string echoed = ConvertingLine("in.txt", "out.bin", kWidth);
  int lines_echoed = 0;
  while (echoed.size() < in_pipe) {
    ++lines_echoed;
    echoed += std::to_string(lines_echoed) + ": " + NumberedLine(lines_echoed) + "\r\n";
  }
  ASSERT_EQ(echoed.size(), in_pipe) << "an echo line reached the pipe in part";
  ASSERT_EQ(kill(justbin.pid(), SIGINT), 0);
  // The break reaches the waiting echo before the pipe is read.
  const bool taken = AwaitSignalTaken(justbin.pid(), SIGINT);
  const auto run = justbin.Finish(60);
  ASSERT_TRUE(taken) << "the program did not take the break while its echo waited";
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.err, "");
  // Nothing more is echoed, and the records are exactly the lines echoed.
  EXPECT_GT(lines_echoed, 0);
  EXPECT_TRUE(SameBytes(run.out, echoed + "^C\r\n"));
  EXPECT_TRUE(SameBytes(ReadFile(dir / "out.bin"), NumberedRecords(lines_echoed)));
}

TEST(ProgramBreak, SigintWhileARecordWriteWaitsOnAFifo) {
  // DEST is a FIFO whose reader starts late: the test holds it open and full, so the run's
  // store of its records waits. A break then interrupts that write, which is no failure: once
  // the reader reads, every record arrives, and the run ends as a break.
  TempDir dir;
  constexpr int kLines = 5000;  // records for less than one batch, stored by the run itself
  WriteFile(dir / "in.txt", NumberedText(kLines));
  const int fifo = HoldFifoOpen(dir / "out.fifo", O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  std::string filler;
  const std::string chunk(4096, 'f');
  while (true) {
    const ssize_t wrote = write(fifo, chunk.data(), chunk.size());
    if (wrote <= 0) break;
    filler.append(chunk, 0, static_cast<std::size_t>(wrote));
  }
  BackgroundJustbin justbin(dir, {"in.txt", "out.fifo", std::to_string(kWidth)});
  ASSERT_GT(justbin.pid(), 0);
  const bool waiting = AwaitWaitChannel(justbin.pid(), "pipe_write");
  // The signal interrupts the waiting write before the reader starts.
  const bool taken =
      waiting && kill(justbin.pid(), SIGINT) == 0 && AwaitSignalTaken(justbin.pid(), SIGINT);
  const std::string want = filler + NumberedRecords(kLines);
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (got.size() < want.size() && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fifo, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char bytes[65536];
    const ssize_t count = read(fifo, bytes, sizeof bytes);
    if (count > 0) got.append(bytes, static_cast<std::size_t>(count));
  }
  const auto run = justbin.Finish(60);
  close(fifo);
  if (!waiting) GTEST_SKIP() << "the kernel does not show where the program waits";
  ASSERT_TRUE(taken) << "the program did not take the break while its write waited";
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.out, ConvertingLine("in.txt", "out.fifo", kWidth) + "^C\r\n");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(SameBytes(got, want));
}

}  // namespace
