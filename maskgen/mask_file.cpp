#include "maskgen/mask_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "maskgen/code_sites.h"
#include "maskgen/decimal_text.h"
#include "maskgen/failure_stop.h"
#include "maskgen/safe_replace.h"
#include "maskgen/screen/console.h"
#include "maskgen/screen/frame.h"
#include "maskgen/screen/key_pause.h"
#include "maskgen/text_file.h"

namespace maskgen {
namespace {

constexpr std::uint32_t kRunsPerPause = 20;
constexpr std::size_t kMaskBufferBytes = 1 << 16;
// The name of a mask's temporary file: ".msk" and eight letters or digits.
constexpr std::string_view kTemporaryPrefix = ".msk";

// One output line built in place, wherever it goes: labels and decimal numbers.
class Line {
 public:
  explicit Line(char* at) : end_(at) {}
  Line& Add(std::string_view text) {
    std::memcpy(end_, text.data(), text.size());
    end_ += text.size();
    return *this;
  }
  Line& Add(std::int64_t number) {
    end_ = PutDecimal(end_, number);
    return *this;
  }
  char* End() { return Add("\r\n").end_; }

 private:
  char* end_;
};

// The longest line: five labels of at most 7 characters and five numbers of at most 20, and
// what the last number may write behind it before the line's end goes there.
constexpr std::size_t kLongestLine = 160;
static_assert(kLongestLine >= 5 * 7 + 5 * 20 + 2 + kDecimalSpill);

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

// The failure stop's line names the mask file while it is written; the name stays the
// caller's.
class MaskNamed {
 public:
  explicit MaskNamed(std::string_view name) { NameStopFile(StopFile::MaskFile, name); }
  MaskNamed(const MaskNamed&) = delete;
  MaskNamed& operator=(const MaskNamed&) = delete;
  ~MaskNamed() { NameStopFile(StopFile::MaskFile, {}); }
};

}  // namespace

MaskOutcome WriteMaskFile(std::string_view name, std::string_view parameter, const RunTable& runs,
                          FileIdentity picture) {
  const MaskNamed named(name);
  const int fd = OpenReplacement(std::string(name), picture, kTemporaryPrefix, kSiteMaskCreate);
  if (fd < 0) return MaskOutcome::IsThePicture;
  TextFile mask(fd, kMaskBufferBytes);
  TextFile& listing = StandardOutput();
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
  // Pausing ends for good when the user asks at a pause for the rest.
  bool pauses = ListingPausesCanWait();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int32_t start = runs.Start[i];
    const std::int32_t length = runs.Len[i];
    // A reader of the listing that went away ends the listing and its pauses, not the mask.
    if (!listing.ReaderGone()) {
      if (pauses && i != 0 && i % kRunsPerPause == 0) {
        const std::uint32_t next = std::min(kRunsPerPause, count - i);
        pauses = WaitKeyInListing(i, next, count) == ListingKey::Next;
      }
      PutLine(listing, kSiteListingLine, [&](char* at) {
        return Line(at)
            .Add(" X=")
            .Add(start % kFrameWidth)
            .Add(" Y=")
            .Add(start / kFrameWidth)
            .Add(" Start=")
            .Add(start)
            .Add(" Len=")
            .Add(length)
            .Add(" (Y-1)+")
            .Add(start - previous_start)
            .End();
      });
    }
    PutLine(mask, kSiteMaskLine, [&](char* at) {
      return Line(at).Add("  ").Add(start).Add(", ").Add(length).Add(",").End();
    });
    previous_start = start;
  }
  mask.Write("}\r\n", kSiteClosingBrace);

  // Both outputs are complete before the new mask takes the name, so a failure of either
  // leaves an earlier mask file as it was.
  mask.Flush(kSiteMaskEnd);
  listing.Flush(kSiteListingEnd);
  mask.Attach(-1);
  PlaceReplacement(fd, kSiteMaskClose, kSiteMaskRename);
  return MaskOutcome::Written;
}

}  // namespace maskgen
