/*
 * Switches the display to text mode before writing the rejection message, then flushes so that the
 * lines do not wait in the buffer; a separate check recognises a GIF89a signature.
 */
#include "maskgen/rejection.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "maskgen/code_sites.h"
#include "maskgen/cp437.h"
#include "maskgen/screen/console.h"
#include "maskgen/screen/frame.h"

namespace maskgen {

void ShowRejection(const HeldSignature& held) {
  SetGraphicsMode(false);
  HideTextCursor();
  TextFile& out = StandardOutput();
  out.Write("\r\n", kSiteRejectionWrite);
  out.Write("  Error! This is not an GIF87 file.\r\n", kSiteRejectionWrite);
  out.Write("   " + Cp437ToUtf8(held.Held()) + "\r\n", kSiteRejectionWrite);
  out.Flush(kSiteRejectionFlush);
}

bool HeldGif89a(const HeldSignature& held) {
  constexpr std::string_view kGif89a = "GIF89a";
  const auto bytes = held.Held();
  // Given both ends, the comparison includes the lengths, so a file cut off after "GIF8" gives
  // false.
  return std::equal(bytes.begin(), bytes.end(), kGif89a.begin(), kGif89a.end());
}

}  // namespace maskgen
