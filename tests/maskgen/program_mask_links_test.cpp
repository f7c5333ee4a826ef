// Where the links of the mask name may lead the built program: never through another user's
// link in a shared sticky directory, through 40 links and no more, to a file on another file
// system that only shares the picture's inode number, and to things that are not files (a
// pipe, a FIFO, a device), which are written through the name as given.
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

constexpr const char* kEarlier = "an earlier file\n";
constexpr uid_t kUser = 65534;   // the user who runs maskgen
constexpr uid_t kOther = 12345;  // another user, who puts links in shared places

std::string Picture() {
  return ReadFile(PROJECT_ROOT "/tests/maskgen/data/igif_2x2_87.gif");
}

constexpr const char* kMask =
    "// This Is the MAsk File of pic.gif\r\n// Nb of lines:2\r\n"
    "{  1, 640,\r\n  642, 306558,\r\n}\r\n";

RunOptions QuietOptions(const std::string& working_dir) {
  RunOptions options;
  options.working_dir = working_dir;
  options.extra_env = test_support::QuietDisplayEnvironment();
  return options;
}

ino_t InodeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The user runs maskgen in a shared directory where links to a file of the user's own were put
// by someone. Only the links that the system itself would follow there are followed.
TEST(ProgramMaskLinksTest, LinksInASharedStickyDirectory) {
  const std::string setpriv = test_support::FindInPath("setpriv");
  if (geteuid() != 0 || setpriv.empty()) {
    GTEST_SKIP() << "needs root and setpriv, to make files of two users and run as one of them";
  }
  struct Link {
    const char* name;
    const char* points_to;
    uid_t owner;
  };
  struct Case {
    const char* name;
    mode_t shared_mode;
    std::vector<Link> links;  // in the shared directory
    const char* refused;      // the link named on standard error; null: the file is replaced
    bool from_home = false;   // the run is in the user's directory, through a link of its own
  };
  const Case kCases[] = {
      {"another user's link", 01777, {{"pic.MSK", "../home/precious.txt", kOther}}, "pic.MSK"},
      {"the user's own link", 01777, {{"pic.MSK", "../home/precious.txt", kUser}}, nullptr},
      {"the directory owner's link", 01777, {{"pic.MSK", "../home/precious.txt", 0}}, nullptr},
      {"another user's link after one of the user's own",
       01777,
       {{"pic.MSK", "hop", kUser}, {"hop", "../home/precious.txt", kOther}},
       "hop"},
      {"another user's link reached from the user's own directory",
       01777,
       {{"hop", "../home/precious.txt", kOther}},
       "../shared/hop",
       true},
      {"another user's link in a sticky directory only its owner writes",
       01755,
       {{"pic.MSK", "../home/precious.txt", kOther}},
       nullptr},
      {"another user's link in a directory everyone writes, not sticky",
       0777,
       {{"pic.MSK", "../home/precious.txt", kOther}},
       nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string shared = dir / "shared";
    const std::string home = dir / "home";
    const std::string precious = home + "/precious.txt";
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(chown(home.c_str(), kUser, kUser), 0);
    WriteFile(precious, kEarlier);
    ASSERT_EQ(chown(precious.c_str(), kUser, kUser), 0);
    const std::string run_in = c.from_home ? home : shared;
    WriteFile(run_in + "/pic.gif", Picture());
    if (c.from_home) {
      ASSERT_EQ(symlink("../shared/hop", (home + "/pic.MSK").c_str()), 0);
      ASSERT_EQ(lchown((home + "/pic.MSK").c_str(), kUser, kUser), 0);
    }
    for (const auto& link : c.links) {
      const std::string at = shared + "/" + link.name;
      ASSERT_EQ(symlink(link.points_to, at.c_str()), 0);
      ASSERT_EQ(lchown(at.c_str(), link.owner, link.owner), 0);
    }
    ASSERT_EQ(chmod(shared.c_str(), c.shared_mode), 0);
    const std::vector<std::string> shared_before = DirectoryEntries(shared);
    const std::vector<std::string> home_before = DirectoryEntries(home);
    const ino_t inode_before = InodeOf(precious);

    const auto run = RunProgram({setpriv, "--reuid=65534", "--regid=65534", "--clear-groups",
                                 test_support::MaskgenPath(), "pic.gif"},
                                QuietOptions(run_in));
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(DirectoryEntries(shared), shared_before);
    EXPECT_EQ(DirectoryEntries(home), home_before);
    if (c.refused == nullptr) {
      EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
      EXPECT_EQ(ReadFile(precious), kMask);
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.exit_status, 5) << run.out << run.err;
      EXPECT_EQ(run.out, "Runtime error 005 at 0004:0010.\r\n");
      EXPECT_EQ(ReadFile(precious), kEarlier);
      EXPECT_EQ(InodeOf(precious), inode_before);
      EXPECT_EQ(run.err, std::string("maskgen: not following ") + c.refused +
                             ": a link of another user in a sticky directory that others can "
                             "write\n");
    }
  }
}

// The system follows 40 links of a path and no more; so does the walk along the mask's name.
TEST(ProgramMaskLinksTest, FortyLinksAreFollowedAndNoMore) {
  for (const int links : {40, 41}) {
    SCOPED_TRACE(links);
    TempDir dir;
    WriteFile(dir / "pic.gif", Picture());
    WriteFile(dir / "target", kEarlier);
    // pic.MSK -> l1 -> l2 -> ... -> target: `links` links in all.
    std::string next = "target";
    for (int i = links - 1; i >= 1; --i) {
      const std::string name = std::string("l").append(std::to_string(i));
      ASSERT_EQ(symlink(next.c_str(), (dir / name).c_str()), 0);
      next = name;
    }
    ASSERT_EQ(symlink(next.c_str(), (dir / "pic.MSK").c_str()), 0);
    const std::size_t entries = DirectoryEntries(dir.path()).size();
    const auto run = RunMaskgen({"pic.gif"}, dir.path());
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(DirectoryEntries(dir.path()).size(), entries);
    if (links == 40) {
      EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
      EXPECT_EQ(ReadFile(dir / "target"), kMask);
    } else {
      EXPECT_EQ(run.exit_status, 3) << run.out << run.err;
      EXPECT_EQ(run.out, "Runtime error 003 at 0004:0010.\r\n");
      EXPECT_EQ(ReadFile(dir / "target"), kEarlier);
    }
  }
}

// The first file made on a fresh tmpfs gets the same inode number on each: the mask's target on
// one is not the picture on the other, so it is replaced like any file.
TEST(ProgramMaskLinksTest, TheSameInodeOnAnotherFileSystemIsNotThePicture) {
  const std::string unshare = test_support::FindInPath("unshare");
  if (geteuid() != 0 || unshare.empty()) {
    GTEST_SKIP() << "needs root and unshare, to mount two file systems of its own";
  }
  TempDir dir;
  WriteFile(dir / "pic.gif", Picture());
  // The mounts live only in the shell's own mount namespace; what the test checks is copied out.
  const char* kScript =
      "mkdir one two && mount -t tmpfs none one && mount -t tmpfs none two || exit 9; "
      "cp pic.gif one/pic.gif && printf 'an earlier file\\n' >two/target && "
      "ln -s ../two/target one/pic.MSK && stat -c %i one/pic.gif two/target >inodes && "
      "\"$0\" one/pic.gif >/dev/null 2>err; echo $? >status; cat two/target >result";
  const auto run =
      RunProgram({unshare, "-m", "/bin/sh", "-c", kScript, test_support::MaskgenPath()},
                 QuietOptions(dir.path()));
  ASSERT_FALSE(run.timed_out);
  if (run.exit_status == 9) GTEST_SKIP() << "tmpfs cannot be mounted here: " << run.err;
  const std::string inodes = ReadFile(dir / "inodes");
  const std::size_t line_end = inodes.find('\n');
  ASSERT_NE(line_end, std::string::npos) << inodes << run.err;
  if (inodes.substr(0, line_end + 1) != inodes.substr(line_end + 1)) {
    GTEST_SKIP() << "the two first files got different inode numbers: " << inodes;
  }
  EXPECT_EQ(ReadFile(dir / "status"), "0\n") << ReadFile(dir / "err");
  EXPECT_EQ(ReadFile(dir / "result"), std::string(kMask).replace(28, 7, "one/pic.gif"));
}

// A link of /proc/self/fd to the picture under a name that is gone ("/dir/copy.gif (deleted)",
// which the walk along the links cannot find) still leads to the picture, which stays whole.
TEST(ProgramMaskLinksTest, APictureReachedOnlyThroughProcIsStillThePicture) {
  TempDir dir;
  WriteFile(dir / "pic.gif", Picture());
  ASSERT_EQ(link((dir / "pic.gif").c_str(), (dir / "copy.gif").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/fd/3", (dir / "pic.MSK").c_str()), 0);
  const char* kScript = "exec 3<copy.gif; rm copy.gif; exec \"$0\" pic.gif";
  const auto run =
      RunProgram({"/bin/sh", "-c", kScript, test_support::MaskgenPath()}, QuietOptions(dir.path()));
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("is the picture"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(dir / "pic.gif"), Picture());
  EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"pic.MSK", "pic.gif"}));
}

// 153,600 runs: megabytes of mask, written in many pieces.
test_support::GifPicture BusyPicture() {
  auto picture = test_support::FramePicture(0);
  for (std::size_t i = 1; i < picture.pixels.size(); i += 2) picture.pixels[i] = 1;
  return picture;
}

// A mask name that leads to something other than a file is opened as given, as a shell's
// redirection would open it: the mask goes into standard output's pipe beside the listing, or
// nowhere; the link stays what it was.
TEST(ProgramMaskLinksTest, ANameThatLeadsToNoFileIsWrittenThroughAsGiven) {
  TempDir dir;
  WriteFile(dir / "pic.gif", Picture());
  const auto plain = RunMaskgen({"pic.gif"}, dir.path());
  ASSERT_EQ(plain.exit_status, 0);
  ASSERT_EQ(unlink((dir / "pic.MSK").c_str()), 0);
  struct Case {
    const char* name;
    const char* points_to;
    std::string out;
  };
  const Case kCases[] = {
      // Both outputs are complete before either is handed over, the mask first.
      {"a link to /dev/stdout, a pipe", "/dev/stdout", kMask + plain.out},
      {"a link to /proc/self/fd/1, a pipe", "/proc/self/fd/1", kMask + plain.out},
      {"a link to /dev/null", "/dev/null", plain.out},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(symlink(c.points_to, (dir / "pic.MSK").c_str()), 0);
    const auto run = RunMaskgen({"pic.gif"}, dir.path());
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    struct stat info;
    ASSERT_EQ(lstat((dir / "pic.MSK").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"pic.MSK", "pic.gif"}));
    ASSERT_EQ(unlink((dir / "pic.MSK").c_str()), 0);
  }
}

// How many bytes from `at` in `out` are `text`'s from `from` on.
std::size_t CommonLength(const std::string& out, std::size_t at, const std::string& text,
                         std::size_t from) {
  std::size_t n = 0;
  while (at + n < out.size() && from + n < text.size() && out[at + n] == text[from + n]) {
    ++n;
  }
  return n;
}

// The mask and the listing each go out in blocks of whole lines, up to 64 KiB, as their
// buffers fill, so a mask linked to standard output and longer than a block comes between the
// listing's blocks: each line whole, each text in its own order, no byte lost or repeated.
TEST(ProgramMaskLinksTest, AMaskLinkedToStandardOutputComesInBlocksOfWholeLinesBesideTheListing) {
  constexpr std::size_t kBlock = 65536;
  TempDir dir;
  test_support::WriteGif(dir / "pic.gif", BusyPicture());
  const auto plain = RunMaskgen({"pic.gif"}, dir.path());
  ASSERT_EQ(plain.exit_status, 0);
  const std::string mask = ReadFile(dir / "pic.MSK");
  ASSERT_GT(mask.size(), 1000000u);
  ASSERT_EQ(unlink((dir / "pic.MSK").c_str()), 0);
  ASSERT_EQ(symlink("/dev/stdout", (dir / "pic.MSK").c_str()), 0);
  const auto run = RunMaskgen({"pic.gif"}, dir.path());
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.out.size(), mask.size() + plain.out.size());
  // Where the blocks of one text end, the other's goes on: the longer match, cut back to its
  // last whole line, is the piece.
  std::size_t at = 0, in_mask = 0, in_listing = 0, mask_pieces = 0, switches = 0;
  bool last_was_mask = false;
  while (at < run.out.size()) {
    const std::size_t of_mask = CommonLength(run.out, at, mask, in_mask);
    const std::size_t of_listing = CommonLength(run.out, at, plain.out, in_listing);
    const bool is_mask = of_mask >= of_listing;
    // Back to the last line end in the match: the next text may start as this one goes on.
    const std::size_t match = is_mask ? of_mask : of_listing;
    const std::size_t last_end =
        match < 2 ? std::string::npos : run.out.rfind("\r\n", at + match - 2);
    const std::size_t size = last_end == std::string::npos || last_end < at ? 0 : last_end + 2 - at;
    ASSERT_GT(size, 0u) << "byte " << at << " starts no whole line of either text: "
                        << testing::PrintToString(run.out.substr(at, 40));
    // The listing grows some three times as fast as the mask here, so a piece of the mask is
    // one block.
    if (is_mask) {
      EXPECT_LE(size, kBlock) << "a piece of the mask larger than a block at " << at;
    }
    if (at > 0 && last_was_mask != is_mask) ++switches;
    last_was_mask = is_mask;
    mask_pieces += is_mask;
    (is_mask ? in_mask : in_listing) += size;
    at += size;
  }
  EXPECT_EQ(in_mask, mask.size());
  EXPECT_EQ(in_listing, plain.out.size());
  // One block or more at a time, so the mask comes in no more pieces than it has blocks.
  EXPECT_LE(mask_pieces, (mask.size() + kBlock - 1) / kBlock);
  EXPECT_GT(switches, 2u) << "the two come between each other's blocks";
}

// A FIFO as the mask, or a link to one: its reader gets the whole mask. A reader that leaves
// early is a failure of the mask file (162), never a run that ends well with a short mask: only
// standard output's reader may go away quietly.
TEST(ProgramMaskLinksTest, AFifoMaskGetsTheWholeMaskOrTheRunFails) {
  TempDir dir;
  test_support::WriteGif(dir / "pic.gif", BusyPicture());
  const auto plain = RunMaskgen({"pic.gif"}, dir.path());
  ASSERT_EQ(plain.exit_status, 0);
  const std::string whole_mask = ReadFile(dir / "pic.MSK");
  ASSERT_GT(whole_mask.size(), 1000000u);
  ASSERT_EQ(unlink((dir / "pic.MSK").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    bool linked;         // pic.MSK is a link to the FIFO; otherwise the FIFO itself
    const char* reader;  // reads the FIFO into the file "got"
    int status;
  };
  const Case kCases[] = {
      {"the FIFO itself", false, "cat", 0},
      {"a link to the FIFO", true, "cat", 0},
      {"a reader that leaves after 100 bytes", false, "head -c 100", 162},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.linked) {
      ASSERT_EQ(symlink("fifo", (dir / "pic.MSK").c_str()), 0);
    } else {
      ASSERT_EQ(rename((dir / "fifo").c_str(), (dir / "pic.MSK").c_str()), 0);
    }
    const std::string script =
        std::string(c.reader) + " <pic.MSK >got & \"$0\" pic.gif >out; echo $? >status; wait";
    const auto run = RunProgram({"/bin/sh", "-c", script, test_support::MaskgenPath()},
                                QuietOptions(dir.path()));
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(ReadFile(dir / "status"), std::to_string(c.status) + "\n") << run.err;
    const std::string got = ReadFile(dir / "got");
    const std::string out = ReadFile(dir / "out");
    if (c.status == 0) {
      EXPECT_TRUE(got == whole_mask) << "the reader got " << got.size() << " bytes";
      EXPECT_TRUE(out == plain.out) << "the listing differs";
    } else {
      EXPECT_EQ(got, whole_mask.substr(0, 100));
      EXPECT_NE(out.find("Runtime error 162 at 0004:00"), std::string::npos) << out.size();
    }
    struct stat info;
    ASSERT_EQ(lstat((dir / "pic.MSK").c_str(), &info), 0);
    EXPECT_TRUE(c.linked ? S_ISLNK(info.st_mode) : S_ISFIFO(info.st_mode));
    if (c.linked) {
      ASSERT_EQ(unlink((dir / "pic.MSK").c_str()), 0);
    } else {
      ASSERT_EQ(rename((dir / "pic.MSK").c_str(), (dir / "fifo").c_str()), 0);
    }
    for (const char* name : {"got", "out", "status"}) unlink((dir / name).c_str());
    EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"fifo", "pic.gif"}));
  }
}

}  // namespace
