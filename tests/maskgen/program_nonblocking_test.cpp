// The built maskgen with standard output and standard error handed over in non-blocking mode,
// as some parents do, and read slowly or only after a while: the listing, the stop line and
// the lines on standard error arrive whole, the mask is written, the status is that of an
// ordinary run, and the pipes keep their mode. A break while an output waits still ends the
// run at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

using test_support::CapturePipes;
using test_support::DirectoryEntries;
using test_support::FramePicture;
using test_support::GifPicture;
using test_support::ProgramRun;
using test_support::ReadFile;
using test_support::RunOptions;
using test_support::RunProgram;
using test_support::TempDir;
using test_support::WriteFile;
using test_support::WriteGif;

constexpr const char* kOldMask = "// an earlier mask\r\n{}\r\n";

// A run of background every tenth pixel: 30,720 runs, a listing of over a megabyte.
GifPicture ManyRunsPicture() {
  GifPicture picture = FramePicture(1);
  for (std::size_t i = 5; i < picture.pixels.size(); i += 10) picture.pixels[i] = 0;
  return picture;
}

// How maskgen is run: its words after the program's name, through sh -c when `limit` names a
// file-size limit (in blocks) for it.
struct Command {
  std::vector<std::string> words;
  int file_size_limit = 0;
};

ProgramRun RunWithPipes(const TempDir& dir, const Command& command, const CapturePipes& pipes) {
  std::vector<std::string> argv = {test_support::MaskgenPath()};
  if (command.file_size_limit > 0) {
    argv = {"/bin/sh", "-c",
            "ulimit -f " + std::to_string(command.file_size_limit) + "; exec \"$0\" \"$@\"",
            test_support::MaskgenPath()};
  }
  argv.insert(argv.end(), command.words.begin(), command.words.end());
  RunOptions options;
  options.working_dir = dir.path();
  options.extra_env = test_support::QuietDisplayEnvironment();
  options.time_limit_seconds = 60;
  options.capture = pipes;
  return RunProgram(argv, options);
}

void ExpectModeKept(const ProgramRun& run, const CapturePipes& pipes) {
  EXPECT_EQ((run.out_flags_after & O_NONBLOCK) != 0, pipes.nonblocking_stdout);
  EXPECT_EQ((run.err_flags_after & O_NONBLOCK) != 0, pipes.nonblocking_stderr);
}

TEST(ProgramNonBlockingOutput, ListingStopLineAndErrorLinesArriveWholeThroughSlowPipes) {
  struct Run {
    const char* name;
    Command command;
    bool mask_is_directory;  // else the mask name holds an earlier mask
    int status;
    const char* out_starts;  // what the listing of the usual run starts with
    const char* out_has;     // and holds
    const char* err_starts;  // and what its standard error starts with
  };
  // A listing and a line on standard error; a listing that ends in the failure stop, whose
  // line goes to standard output and its reason to standard error, when the mask outgrows the
  // file-size limit; the stop line and its reason alone, when the mask's name is a directory.
  const Run kRuns[] = {
      {"the whole run, a word ignored",
       {{"pic.gif", "more"}},
       false,
       0,
       "Nb of lines:30720\r\n",
       " X=",
       "maskgen: 1 more word ignored"},
      {"a failure stop after the listing",
       {{"pic.gif"}, 8},
       false,
       101,
       "Nb of lines:30720\r\n",
       "\r\nRuntime error 101 at ",
       "maskgen: cannot write pic.MSK: File too large\n"},
      {"a failure stop before the listing",
       {{"pic.gif"}},
       true,
       5,
       "Runtime error 005 at ",
       "",
       "maskgen: cannot create pic.MSK: Is a directory\n"},
  };
  struct Pipes {
    const char* name;
    CapturePipes pipes;
  };
  const Pipes kPipes[] = {
      {"stdout non-blocking and full, read from 0.5 s on",
       {.nonblocking_stdout = true, .full_at_start = true, .reader_delay_ms = 500}},
      {"stdout non-blocking, small slow reads",
       {.nonblocking_stdout = true, .read_size = 3000, .read_pause_us = 50}},
      {"stderr non-blocking and full, read from 0.5 s on",
       {.nonblocking_stderr = true, .full_at_start = true, .reader_delay_ms = 500}},
      {"both non-blocking and full, small slow reads from 0.5 s on",
       {.nonblocking_stdout = true,
        .nonblocking_stderr = true,
        .full_at_start = true,
        .reader_delay_ms = 500,
        .read_size = 3000,
        .read_pause_us = 50}},
  };
  for (const auto& r : kRuns) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    WriteGif(dir / "pic.gif", ManyRunsPicture());
    const auto prepare_mask = [&] {
      if (!r.mask_is_directory) WriteFile(dir / "pic.MSK", kOldMask);
    };
    if (r.mask_is_directory) {
      ASSERT_EQ(mkdir((dir / "pic.MSK").c_str(), 0755), 0);
    }
    // The same run through blocking pipes read at once.
    prepare_mask();
    const ProgramRun usual = RunWithPipes(dir, r.command, {});
    ASSERT_FALSE(usual.timed_out);
    ASSERT_EQ(usual.exit_status, r.status) << usual.err;
    ASSERT_TRUE(usual.out.starts_with(r.out_starts)) << usual.out.substr(0, 80);
    ASSERT_NE(usual.out.find(r.out_has), std::string::npos);
    ASSERT_TRUE(usual.err.starts_with(r.err_starts)) << usual.err;
    ASSERT_EQ(usual.err.empty(), *r.err_starts == '\0') << usual.err;
    const auto mask_now = [&] {
      return r.mask_is_directory ? std::string("a directory") : ReadFile(dir / "pic.MSK");
    };
    const std::string mask = mask_now();
    if (!r.mask_is_directory) {
      ASSERT_EQ(mask == kOldMask, r.status != 0);
    }
    for (const auto& p : kPipes) {
      SCOPED_TRACE(p.name);
      prepare_mask();
      const ProgramRun run = RunWithPipes(dir, r.command, p.pipes);
      ASSERT_FALSE(run.timed_out);
      EXPECT_EQ(run.exit_status, r.status);
      EXPECT_TRUE(run.out == usual.out)
          << run.out.size() << " bytes of listing, want " << usual.out.size() << "; ends with "
          << testing::PrintToString(
                 run.out.substr(run.out.size() - std::min<std::size_t>(run.out.size(), 40)));
      EXPECT_EQ(run.err, usual.err);
      EXPECT_TRUE(mask_now() == mask);
      EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"pic.MSK", "pic.gif"}));
      ExpectModeKept(run, p.pipes);
    }
  }
}

TEST(ProgramNonBlockingOutput, ABreakWhileTheListingWaitsEndsTheRunAtOnce) {
  // Nobody reads for 0.5 s, then SIGINT comes and the reader starts: the run ends with the
  // user break's status, nothing more written, and the earlier mask kept.
  TempDir dir;
  WriteGif(dir / "pic.gif", ManyRunsPicture());
  const ProgramRun usual = RunWithPipes(dir, {{"pic.gif"}}, {});
  ASSERT_EQ(usual.exit_status, 0);
  const CapturePipes kPipes[] = {
      {.nonblocking_stdout = true, .reader_delay_ms = 500, .signal_after_delay = SIGINT},
      {.nonblocking_stdout = true,
       .nonblocking_stderr = true,
       .full_at_start = true,
       .reader_delay_ms = 500,
       .signal_after_delay = SIGINT},
  };
  for (const auto& pipes : kPipes) {
    SCOPED_TRACE(pipes.full_at_start ? "full from the start" : "filled by the listing");
    WriteFile(dir / "pic.MSK", kOldMask);
    const ProgramRun run = RunWithPipes(dir, {{"pic.gif"}}, pipes);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_LT(run.out.size(), usual.out.size());
    EXPECT_TRUE(usual.out.starts_with(run.out)) << "the listing shown is not its start";
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(dir / "pic.MSK"), kOldMask);
    EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"pic.MSK", "pic.gif"}));
    ExpectModeKept(run, pipes);
  }
}

}  // namespace
