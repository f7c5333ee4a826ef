// How the built program's new mask takes the mask file's name, step by step: each step made to
// fail by strace (the other ways then serve, or the run stops and leaves exactly the files that
// were there before), directories whose names may not be removed or renamed over, and one
// that may not be read.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/system_call_trace.h"
#include "support/temp_dir.h"

namespace {

using test_support::DirectoryEntries;
using test_support::ReadFile;
using test_support::RunMaskgen;
using test_support::RunOptions;
using test_support::RunProgram;
using test_support::TempDir;
using test_support::WriteFile;

constexpr const char* kOldMask = "// an earlier mask\r\n{}\r\n";
constexpr const char* kMask =
    "// This Is the MAsk File of pic.gif\r\n// Nb of lines:2\r\n"
    "{  1, 640,\r\n  642, 306558,\r\n}\r\n";
constexpr const char* kListing =
    "Nb of lines:2\r\n"
    " X=1 Y=0 Start=1 Len=640 (Y-1)+-306557\r\n"
    " X=2 Y=1 Start=642 Len=306558 (Y-1)+641\r\n";

std::string Picture() {
  return ReadFile(PROJECT_ROOT "/tests/maskgen/data/igif_2x2_87.gif");
}

RunOptions InDirectory(const std::string& working_dir) {
  RunOptions options;
  options.working_dir = working_dir;
  return options;
}

// The system calls that make and name the mask file, each failed in turn (or two at once).
TEST(ProgramMaskReplaceTest, EachStepOfTheReplaceFailedByTheSystem) {
  std::string why_not;
  const std::string strace = test_support::UsableStrace(why_not);
  if (strace.empty()) GTEST_SKIP() << why_not << ": no failure is injected";
  // At most one failure per system call: strace keeps only the last injection of each.
  struct Failure {
    const char* call;  // a system call's name
    const char* part;  // held by the traced line of the call that fails
    const char* error;
    bool after = false;  // the call is the first after a line that holds `part`
  };
  struct Case {
    const char* name;
    std::vector<Failure> failures;
    bool needs_root;
    const char* stop_line;  // null: the run succeeds
  };
  const Case kCases[] = {
      {"no unnamed files: a short-named one serves",
       {{"openat", "O_TMPFILE", "EOPNOTSUPP"}},
       false,
       nullptr},
      // Linking the descriptor itself needs CAP_DAC_READ_SEARCH.
      {"no /proc to link through: the descriptor itself is linked",
       {{"linkat", "/proc/self/fd/", "ENOENT"}},
       true,
       nullptr},
      // A refused owner or mode is no reason to stop.
      {"the owner is refused", {{"fchown", "(", "EPERM"}}, false, nullptr},
      {"the mode is refused", {{"fchmod", "(", "EPERM"}}, false, nullptr},
      {"the link fails",
       {{"linkat", "/proc/self/fd/", "EIO"}},
       false,
       "Runtime error 162 at 0004:00C0.\r\n"},
      {"the rename fails",
       {{"rename", ".msk", "EIO"}},
       false,
       "Runtime error 162 at 0004:00C0.\r\n"},
      {"the close fails",
       {{"close", ".msk", "EIO", true}},
       false,
       "Runtime error 162 at 0004:00B0.\r\n"},
      {"the short-named file's rename fails",
       {{"openat", "O_TMPFILE", "EOPNOTSUPP"}, {"rename", ".msk", "EIO"}},
       false,
       "Runtime error 162 at 0004:00C0.\r\n"},
      {"the short-named file's close fails",
       {{"openat", "O_TMPFILE", "EOPNOTSUPP"}, {"close", ".msk", "EIO", true}},
       false,
       "Runtime error 162 at 0004:00B0.\r\n"},
  };
  TempDir dir;
  WriteFile(dir / "pic.gif", Picture());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && geteuid() != 0) {
      std::printf("skipped \"%s\": needs root\n", c.name);
      continue;
    }
    // Each failure's call is found in a run traced with the failures before it.
    std::vector<std::string> injections;
    for (const auto& failure : c.failures) {
      WriteFile(dir / "pic.MSK", kOldMask);
      const auto calls = test_support::TraceMaskgen(
          strace, "openat,linkat,rename,renameat,renameat2,close,fchown,fchmod", injections,
          {"pic.gif"}, InDirectory(dir.path()));
      // The C library's rename may be any of three calls.
      std::string call = failure.call;
      int nth = 0;
      for (const char* name : {"rename", "renameat", "renameat2"}) {
        if (call != "rename" || nth != 0) break;
        nth = test_support::NthCallOfName(calls, name, failure.part);
        if (nth != 0) call = name;
      }
      if (nth == 0) nth = test_support::NthCallOfName(calls, call, failure.part, failure.after);
      ASSERT_GT(nth, 0) << "the traced run made no " << failure.call << " with " << failure.part;
      injections.push_back(call + ":error=" + failure.error + ":when=" + std::to_string(nth));
    }
    WriteFile(dir / "pic.MSK", kOldMask);
    int injected = 0;
    const auto run = test_support::RunMaskgenInjected(strace, injections, {"pic.gif"},
                                                      InDirectory(dir.path()), injected);
    EXPECT_EQ(injected, static_cast<int>(injections.size()));
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"pic.MSK", "pic.gif"}))
        << "a temporary file was left";
    if (c.stop_line == nullptr) {
      EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
      EXPECT_EQ(run.out, kListing);
      EXPECT_EQ(ReadFile(dir / "pic.MSK"), kMask);
    } else {
      EXPECT_EQ(run.exit_status, 162) << run.out << run.err;
      EXPECT_EQ(ReadFile(dir / "pic.MSK"), kOldMask);
      const bool before_listing = std::string(c.stop_line).find(":0010.") != std::string::npos;
      EXPECT_EQ(run.out, (before_listing ? "" : std::string(kListing)) + c.stop_line);
    }
  }
}

// Takes an attribute off a directory again when the test ends, so that it can be removed.
class AttributeOff {
 public:
  explicit AttributeOff(std::string directory) : directory_(std::move(directory)) {}
  ~AttributeOff() { RunProgram({test_support::FindInPath("chattr"), "-a", "-i", directory_}); }
  AttributeOff(const AttributeOff&) = delete;
  AttributeOff& operator=(const AttributeOff&) = delete;

 private:
  std::string directory_;
};

// An append-only directory lets names be added but none removed or renamed over; an immutable
// one allows neither. An earlier mask there is written in place; in the append-only directory
// a new mask takes its name once complete, so a failed run adds nothing.
TEST(ProgramMaskReplaceTest, ADirectoryThatKeepsItsNames) {
  const std::string chattr = test_support::FindInPath("chattr");
  if (geteuid() != 0 || chattr.empty()) {
    GTEST_SKIP() << "needs root and chattr, to make a directory append-only or immutable";
  }
  struct Case {
    const char* name;
    const char* attribute;
    bool earlier_mask;
    bool fails;       // standard output on a full device
    bool no_unnamed;  // the file system is made to refuse unnamed files (strace)
  };
  const Case kCases[] = {
      {"append-only, an earlier mask", "+a", true, false, false},
      {"immutable, an earlier mask", "+i", true, false, false},
      {"append-only, no mask yet", "+a", false, false, false},
      {"append-only, no mask yet, a failed run", "+a", false, true, false},
      {"append-only, no mask yet, no unnamed files", "+a", false, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string kept = dir / "kept";
    ASSERT_EQ(mkdir(kept.c_str(), 0755), 0);
    WriteFile(kept + "/pic.gif", Picture());
    if (c.earlier_mask) WriteFile(kept + "/pic.MSK", kOldMask);
    struct stat before {};
    stat((kept + "/pic.MSK").c_str(), &before);
    AttributeOff attribute_off(kept);
    const auto set = RunProgram({chattr, c.attribute, kept});
    if (set.exit_status != 0) {
      GTEST_SKIP() << "the file system here takes no chattr " << c.attribute << ": " << set.err;
    }
    RunOptions options = InDirectory(kept);
    if (c.fails) options.stdout_path = "/dev/full";
    test_support::ProgramRun run;
    if (c.no_unnamed) {
      std::string why_not;
      const std::string strace = test_support::UsableStrace(why_not);
      if (strace.empty()) {
        std::printf("skipped \"%s\": %s\n", c.name, why_not.c_str());
        continue;
      }
      // The same run in an ordinary directory makes the same calls up to the mask's.
      const std::string plain = dir / "plain";
      ASSERT_EQ(mkdir(plain.c_str(), 0755), 0);
      WriteFile(plain + "/pic.gif", Picture());
      const auto calls =
          test_support::TraceMaskgen(strace, "openat", {}, {"pic.gif"}, InDirectory(plain));
      const int nth = test_support::NthCallOfName(calls, "openat", "O_TMPFILE");
      ASSERT_GT(nth, 0) << "the traced run opened no unnamed file";
      int injected = 0;
      run = test_support::RunMaskgenInjected(
          strace, {"openat:error=EOPNOTSUPP:when=" + std::to_string(nth)}, {"pic.gif"}, options,
          injected);
      EXPECT_EQ(injected, 1);
    } else {
      run = RunMaskgen({"pic.gif"}, kept, options);
    }
    ASSERT_FALSE(run.timed_out);
    std::vector<std::string> entries = {"pic.MSK", "pic.gif"};
    if (c.fails) {
      EXPECT_EQ(run.exit_status, 101) << run.err;
      entries = {"pic.gif"};
    } else {
      EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
      EXPECT_EQ(run.out, kListing);
      EXPECT_EQ(ReadFile(kept + "/pic.MSK"), kMask);
    }
    EXPECT_EQ(DirectoryEntries(kept), entries) << "a temporary file was left";
    if (c.earlier_mask) {
      struct stat after {};
      ASSERT_EQ(stat((kept + "/pic.MSK").c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << "the mask was not written in place";
    }
  }
}

// A directory that may be searched and written but not read takes the new mask as any other
// does: the name is replaced by a new file, and nothing else is left there. As root every
// directory may be read, so the program then runs in a user namespace of its own (unshare -U),
// where the modes count.
TEST(ProgramMaskReplaceTest, ADirectoryThatCannotBeRead) {
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    const std::string unshare = test_support::FindInPath("unshare");
    if (unshare.empty()) GTEST_SKIP() << "running as root without unshare: every directory reads";
    prefix = {unshare, "-U"};
  }
  for (const bool earlier_mask : {true, false}) {
    SCOPED_TRACE(earlier_mask ? "an earlier mask" : "no mask yet");
    TempDir dir;
    const std::string hidden = dir / "hidden";
    ASSERT_EQ(mkdir(hidden.c_str(), 0755), 0);
    WriteFile(hidden + "/pic.gif", Picture());
    if (earlier_mask) WriteFile(hidden + "/pic.MSK", kOldMask);
    struct stat before {};
    stat((hidden + "/pic.MSK").c_str(), &before);
    ASSERT_EQ(chmod(hidden.c_str(), 0333), 0);
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {test_support::MaskgenPath(), "pic.gif"});
    const auto run = RunProgram(argv, InDirectory(hidden));
    chmod(hidden.c_str(), 0755);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, kListing);
    EXPECT_EQ(ReadFile(hidden + "/pic.MSK"), kMask);
    EXPECT_EQ(DirectoryEntries(hidden), (std::vector<std::string>{"pic.MSK", "pic.gif"}))
        << "a temporary file was left";
    if (earlier_mask) {
      struct stat after {};
      ASSERT_EQ(stat((hidden + "/pic.MSK").c_str(), &after), 0);
      EXPECT_NE(after.st_ino, before.st_ino) << "the mask was written in place, not replaced";
    }
  }
}

}  // namespace
