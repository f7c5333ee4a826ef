// Where the failure stop is called from: every check of maskgen has a fixed site, shown in the
// stop's line as two groups of four upper-case hex digits ("at 0004:0010"). The first group
// names the part of the program, the second the check inside it. A site's number never
// changes and no two checks share one, so the line a user reports points at one place. Every
// site of the program stands in this table, and the tests take theirs from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>

namespace maskgen {

struct CodeSite {
  std::uint16_t segment;
  std::uint16_t offset;
  friend constexpr bool operator==(const CodeSite&, const CodeSite&) = default;
};

// "0004:0010", as the stop's line shows it.
inline void PrintTo(const CodeSite& site, std::ostream* os) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", unsigned{site.segment}, unsigned{site.offset});
  *os << text;
}

// 0001: the GIF stream reader, and the message shown when it refuses a header.
inline constexpr CodeSite kSiteHeader{0x0001, 0x0010};
inline constexpr CodeSite kSiteGlobalMap{0x0001, 0x0020};
inline constexpr CodeSite kSiteIntroducer{0x0001, 0x0030};
inline constexpr CodeSite kSiteDescriptor{0x0001, 0x0040};
inline constexpr CodeSite kSiteLocalMap{0x0001, 0x0050};
inline constexpr CodeSite kSiteCodeSize{0x0001, 0x0060};
inline constexpr CodeSite kSiteExtensionLabel{0x0001, 0x0070};
inline constexpr CodeSite kSiteExtensionFixedPart{0x0001, 0x0080};
inline constexpr CodeSite kSiteExtensionLength{0x0001, 0x0090};
inline constexpr CodeSite kSiteExtensionData{0x0001, 0x00A0};
inline constexpr CodeSite kSiteRejectionWrite{0x0001, 0x00B0};
inline constexpr CodeSite kSiteRejectionFlush{0x0001, 0x00C0};

// 0002: the LZW raster decoder.
inline constexpr CodeSite kSiteRasterLength{0x0002, 0x0010};  // a sub-block's length byte
inline constexpr CodeSite kSiteRasterData{0x0002, 0x0020};    // the sub-block's bytes
inline constexpr CodeSite kSiteCodeTable{0x0002, 0x0030};     // memory for the code table
inline constexpr CodeSite kSiteStrings{0x0002, 0x0060};       // memory for the decoded pixels

// 0003: the run.
inline constexpr CodeSite kSiteNoParameter{0x0003, 0x0010};
inline constexpr CodeSite kSiteBeforeMessage{0x0003, 0x0020};  // standard output flushed first
inline constexpr CodeSite kSiteFinalFlush{0x0003, 0x0030};

// 0004: the mask file and the listing.
inline constexpr CodeSite kSiteMaskCreate{0x0004, 0x0010};
inline constexpr CodeSite kSiteTitleLine{0x0004, 0x0020};
inline constexpr CodeSite kSiteCountLine{0x0004, 0x0030};
inline constexpr CodeSite kSiteListingCount{0x0004, 0x0040};
inline constexpr CodeSite kSiteOpeningBrace{0x0004, 0x0050};
inline constexpr CodeSite kSiteListingLine{0x0004, 0x0060};
inline constexpr CodeSite kSiteMaskLine{0x0004, 0x0070};
inline constexpr CodeSite kSiteClosingBrace{0x0004, 0x0080};
inline constexpr CodeSite kSiteMaskEnd{0x0004, 0x0090};
inline constexpr CodeSite kSiteListingEnd{0x0004, 0x00A0};
inline constexpr CodeSite kSiteMaskClose{0x0004, 0x00B0};
inline constexpr CodeSite kSiteMaskRename{0x0004, 0x00C0};

// 0005: the keyboard pause.
inline constexpr CodeSite kSiteFlushBeforePause{0x0005, 0x0010};

// 0007: --help and --version.
inline constexpr CodeSite kSiteOptionText{0x0007, 0x0010};
inline constexpr CodeSite kSiteOptionFlush{0x0007, 0x0020};

// 0008: memory for the standard library's own allocations.
inline constexpr CodeSite kSiteMemory{0x0008, 0x0010};

// 0009: the window's display server.
inline constexpr CodeSite kSiteDisplayBroken{0x0009, 0x0010};   // the X connection broke
inline constexpr CodeSite kSiteDisplayRefused{0x0009, 0x0020};  // X refused a request
inline constexpr CodeSite kSiteDisplayQuit{0x0009, 0x0030};     // SDL saw the display end

inline constexpr CodeSite kEverySite[] = {
    kSiteHeader,          kSiteGlobalMap,     kSiteIntroducer,     kSiteDescriptor,
    kSiteLocalMap,        kSiteCodeSize,      kSiteExtensionLabel, kSiteExtensionFixedPart,
    kSiteExtensionLength, kSiteExtensionData, kSiteRejectionWrite, kSiteRejectionFlush,
    kSiteRasterLength,    kSiteRasterData,    kSiteCodeTable,      kSiteStrings,
    kSiteNoParameter,     kSiteBeforeMessage, kSiteFinalFlush,     kSiteMaskCreate,
    kSiteTitleLine,       kSiteCountLine,     kSiteListingCount,   kSiteOpeningBrace,
    kSiteListingLine,     kSiteMaskLine,      kSiteClosingBrace,   kSiteMaskEnd,
    kSiteListingEnd,      kSiteMaskClose,     kSiteMaskRename,     kSiteFlushBeforePause,
    kSiteOptionText,      kSiteOptionFlush,   kSiteMemory,         kSiteDisplayBroken,
    kSiteDisplayRefused,  kSiteDisplayQuit,
};

// True when `site` is one of the program's own; a tool that calls the stop itself (a
// benchmark, say) takes a site outside the table.
constexpr bool IsProgramSite(CodeSite site) {
  for (const CodeSite& known : kEverySite) {
    if (known == site) return true;
  }
  return false;
}

constexpr bool NoSiteTwice() {
  constexpr std::size_t kCount = sizeof kEverySite / sizeof kEverySite[0];
  for (std::size_t i = 0; i < kCount; ++i) {
    for (std::size_t j = i + 1; j < kCount; ++j) {
      if (kEverySite[i] == kEverySite[j]) return false;
    }
  }
  return true;
}
static_assert(NoSiteTwice(), "two checks of maskgen share a code site");

}  // namespace maskgen
