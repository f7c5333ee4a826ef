#include "maskgen/rejection.h"

#include <string>

#include "maskgen/cp437.h"
#include "maskgen/screen/console.h"
#include "maskgen/screen/frame.h"

namespace maskgen {
namespace {

// The message belongs to the reading of the header, so its sites are numbered with the
// reader's.
constexpr CodeSite kSiteRejectionWrite{0x0001, 0x00B0};
constexpr CodeSite kSiteRejectionFlush{0x0001, 0x00C0};

}  // namespace

void ShowRejection(const HeldSignature& held) {
  SetGraphicsMode(false);
  HideTextCursor();
  TextFile& out = StandardOutput();
  out.Write("\r\n", kSiteRejectionWrite);
  out.Write("  Error! This is not an GIF87 file.\r\n", kSiteRejectionWrite);
  out.Write("   " + Cp437ToUtf8(held.Held()) + "\r\n", kSiteRejectionWrite);
  out.Flush(kSiteRejectionFlush);
}

}  // namespace maskgen
