/*
 * Tells the user why a picture was refused, in two forms. ShowRejection puts the screen back in
 * text mode and then writes a fixed message and the held bytes to standard output; RefusalLine
 * only builds a string from the first bytes and leaves the writing to its caller. RefusalLine
 * tries GIF89a first, then an empty file, then a header starting with GIF87, and last the
 * signatures in KindOfFile, so the first match decides the words.
 */
#include "maskgen/screen/rejection.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "maskgen/process/code_sites.h"
#include "maskgen/process/text_file.h"
#include "maskgen/screen/console.h"
#include "maskgen/screen/cp437.h"
#include "maskgen/screen/screen.h"

namespace maskgen {

void ShowRejection(Screen& screen, const HeldSignature& held) {
  screen.SetGraphicsMode(false);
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
  // Lengths are compared too, so five held bytes "GIF89" do not match.
  return std::equal(bytes.begin(), bytes.end(), kGif89a.begin(), kGif89a.end());
}

namespace {

// True when `bytes` holds `pattern` at `at`.
bool HoldsAt(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view pattern) {
  if (bytes.size() < at + pattern.size()) return false;
  // Where char is signed, '\x89' is negative and would never equal the byte 0x89 without the cast.
  return std::equal(
      pattern.begin(), pattern.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
      [](char want, std::uint8_t held) { return static_cast<std::uint8_t>(want) == held; });
}

}  // namespace

std::string_view KindOfFile(std::span<const std::uint8_t> first_bytes) {
  using namespace std::string_view_literals;
  // The sv suffix keeps embedded zeros: "II*\0"sv is four bytes, where a plain literal would end
  // at the zero.
  if (HoldsAt(first_bytes, 0, "\x89PNG\r\n\x1a\n"sv)) return "a PNG picture";
  if (HoldsAt(first_bytes, 0, "\xff\xd8\xff"sv)) return "a JPEG picture";
  if (HoldsAt(first_bytes, 0, "II*\0"sv) || HoldsAt(first_bytes, 0, "MM\0*"sv)) {
    return "a TIFF picture";
  }
  if (HoldsAt(first_bytes, 0, "RIFF"sv) && HoldsAt(first_bytes, 8, "WEBP"sv)) {
    return "a WebP picture";
  }
  // "BM" alone starts many a text; the four reserved bytes behind the file size are zero.
  if (HoldsAt(first_bytes, 0, "BM"sv) && HoldsAt(first_bytes, 6, "\0\0\0\0"sv)) {
    return "a BMP picture";
  }
  return {};
}

std::string RefusalLine(std::string_view name, std::span<const std::uint8_t> first_bytes) {
  HeldSignature held;
  // HeldGif89a compares whole lengths, so 13 header bytes copied in full would never equal the six
  // of "GIF89a".
  held.count = std::min(first_bytes.size(), HeldSignature::kShownBytes);
  std::copy_n(first_bytes.begin(), held.count, held.bytes.begin());
  if (HeldGif89a(held)) {
    return std::string(name) +
           " is a GIF89a picture; maskgen reads GIF87a only (see man maskgen for a GIF87a copy)";
  }
  std::string line = std::string(name) + " is not a GIF87a picture";
  if (first_bytes.empty()) return line + "; it is empty";
  if (HoldsAt(first_bytes, 0, "GIF87")) {
    return line + "; it ends after " + std::to_string(first_bytes.size()) +
           (first_bytes.size() == 1 ? " byte" : " bytes") + ", inside the 13 bytes of its header";
  }
  const std::string_view kind = KindOfFile(first_bytes);
  if (!kind.empty()) line += "; it is " + std::string(kind);
  return line;
}

}  // namespace maskgen
