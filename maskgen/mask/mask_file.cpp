#include "maskgen/mask/mask_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "maskgen/frame/frame.h"
#include "maskgen/mask/run_lines.h"
#include "maskgen/process/code_sites.h"
#include "maskgen/process/error_line.h"
#include "maskgen/process/failure_stop.h"
#include "maskgen/process/text_file.h"
#include "maskgen/replace/safe_replace.h"
#include "maskgen/screen/key_pause.h"

namespace maskgen {
namespace {

constexpr std::uint32_t kRunsPerPause = 20;
constexpr std::size_t kMaskBufferBytes = 1 << 16;
// The most lines put in one stretch between room checks when no pause comes sooner.
constexpr std::uint32_t kStretchLines = 32;
// The name of a mask's temporary file: ".msk" and eight letters or digits.
constexpr std::string_view kTemporaryPrefix = ".msk";

// Builds one line with `build` (given where to start, it returns the line's end) straight in
// the buffer of `file` when the longest line fits there, or else in a local array that is
// written as usual. Either way the file gets the same bytes and hands them over at the same
// points: a line that fits is never a reason to hand over.
template <typename Build>
void PutLine(TextFile& file, CodeSite at, Build build) {
  if (char* room = file.Room(kLongestLine)) {
    file.Commit(build(room));
    return;
  }
  char local[kLongestLine];
  const char* end = build(local);
  file.Write(std::string_view(local, static_cast<std::size_t>(end - local)), at);
}

// The runs' lines from `first` up to `end` as far as they are short, put straight into the
// buffers when both have room for that many short lines, the listing's only when kListed;
// returns where it stopped (`first` when there is no room). No buffer is handed over, so
// nothing can fail or find the reader gone on the way. Kept out of the caller, so that its
// loop has the registers to itself.
template <bool kListed>
[[gnu::noinline]] std::uint32_t PutShortStretch(TextFile& listing, TextFile& mask,
                                                const RunTable& runs, std::uint32_t first,
                                                std::uint32_t end, std::int64_t& previous_start) {
  const std::size_t lines = end - first;
  char* listing_at = nullptr;
  if constexpr (kListed) {
    listing_at = listing.Room(lines * kShortListingBytes);
    if (listing_at == nullptr) return first;
  }
  char* mask_at = mask.Room(lines * kShortMaskBytes);
  if (mask_at == nullptr) return first;
  const std::int32_t* const starts = runs.Start.data();
  const std::int32_t* const lengths = runs.Len.data();
  std::int64_t previous = previous_start;
  std::uint32_t i = first;
  for (; i < end; ++i) {
    const RunNumbers run{starts[i], lengths[i], starts[i] - previous};
    if (!IsShort(run)) break;
    const ShortText text = TextOf(run);
    if constexpr (kListed) listing_at = PutShortListingLine(listing_at, run, text);
    mask_at = PutShortMaskLine(mask_at, text);
    previous = run.start;
  }
  if constexpr (kListed) listing.Commit(listing_at);
  mask.Commit(mask_at);
  previous_start = previous;
  return i;
}

// The failure stop's line names the mask file while it is written.
class MaskNamed {
 public:
  explicit MaskNamed(std::string_view name) { NameStopFile(StopFile::MaskFile, name); }
  MaskNamed(const MaskNamed&) = delete;
  MaskNamed& operator=(const MaskNamed&) = delete;
  ~MaskNamed() { NameStopFile(StopFile::MaskFile, {}); }
};

}  // namespace

MaskOutcome WriteMaskFile(std::string_view name, std::string_view parameter, const RunTable& runs,
                          const FileIdentity& picture, Display& display,
                          std::span<std::uint8_t> spare) {
  const MaskNamed named(name);
  const int fd = OpenReplacement(std::string(name), picture, kTemporaryPrefix, kSiteMaskCreate);
  if (fd < 0) return MaskOutcome::IsThePicture;
  TextFile mask(fd, kMaskBufferBytes);
  TextFile& listing = StandardOutput();
  if (spare.size() >= 2 * kMaskBufferBytes) {
    char* const room = reinterpret_cast<char*>(spare.data());
    mask.Lend(room, kMaskBufferBytes);
    listing.Lend(room + kMaskBufferBytes, spare.size() - kMaskBufferBytes);
  }
  const std::uint32_t count = runs.RunCount;

  mask.Write("// This Is the MAsk File of ", kSiteTitleLine);
  mask.Write(parameter, kSiteTitleLine);
  mask.Write("\r\n", kSiteTitleLine);
  PutLine(mask, kSiteCountLine,
          [&](char* at) { return Line(at).Add("// Nb of lines:").Add(count).End(); });
  PutLine(listing, kSiteListingCount,
          [&](char* at) { return Line(at).Add("Nb of lines:").Add(count).End(); });
  mask.Write("{", kSiteOpeningBrace);

  // The first listing line has no previous run; the scan's final RunLength stands in for the
  // previous start, as the same computation as on every other line gives.
  std::int64_t previous_start = runs.RunLength;
  const bool pauses = ListingPausesCanWait();
  // The user who stops the listing at a pause gets the mask all the same. Only a pause that
  // waits can stop it, so a listing to a file or a pipe is always whole.
  bool stopped = false;
  for (std::uint32_t i = 0; i < count;) {
    // A reader of the listing that went away ends the listing and its pauses, not the mask.
    const bool listed = !stopped && !listing.ReaderGone();
    if (listed && pauses && i != 0 && i % kRunsPerPause == 0) {
      const std::uint32_t next = std::min(kRunsPerPause, count - i);
      if (WaitKeyInListing(display, i, next, count) == ListingKey::Stop) {
        stopped = true;
        continue;
      }
    }
    // The lines up to the next pause go in stretches while they are short. A line that is
    // not, or that comes when a buffer has less room than a stretch asks, goes alone, so a
    // buffer is handed over at the very line that does not fit. So does the run of a pause
    // that found the reader gone, which is still listed.
    if (!listed || !listing.ReaderGone()) {
      const std::uint32_t stretch_end =
          listed && pauses ? std::min(count, (i / kRunsPerPause + 1) * kRunsPerPause)
                           : std::min(count, i + kStretchLines);
      const std::uint32_t done =
          listed ? PutShortStretch<true>(listing, mask, runs, i, stretch_end, previous_start)
                 : PutShortStretch<false>(listing, mask, runs, i, stretch_end, previous_start);
      if (done != i) {
        i = done;
        continue;
      }
    }
    const RunNumbers run{runs.Start[i], runs.Len[i], runs.Start[i] - previous_start};
    if (listed) {
      PutLine(listing, kSiteListingLine, [&](char* at) { return PutListingLine(at, run); });
    }
    PutLine(mask, kSiteMaskLine, [&](char* at) { return PutMaskLine(at, run); });
    previous_start = run.start;
    ++i;
  }
  mask.Write("}\r\n", kSiteClosingBrace);

  // Both outputs are complete before the new mask takes the name, so a failure of either
  // leaves an earlier mask file as it was.
  mask.Flush(kSiteMaskEnd);
  listing.Flush(kSiteListingEnd);
  listing.EndLoan();
  mask.Attach(-1);
  PlaceReplacement(fd, kSiteMaskClose, kSiteMaskRename);
  // Said once the mask is in place, so that it is true when it is read.
  if (stopped) {
    WriteErrorLine("listing stopped; " + std::string(name) + " holds all " + std::to_string(count) +
                   " runs");
  }
  return MaskOutcome::Written;
}

}  // namespace maskgen
