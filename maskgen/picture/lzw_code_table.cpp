#include "maskgen/picture/lzw_code_table.h"

namespace maskgen::lzw {
namespace {

inline void CopyPiece(std::uint8_t* to, const std::uint8_t* from) {
  std::uint8_t piece[kPiece];
  std::memcpy(piece, from, kPiece);
  std::memcpy(to, piece, kPiece);
}

// Writes the string of `code` (of `length` pixels, more than a head holds) back to front
// along its prefixes, each one pixel shorter, down to a string that fits in its head.
void WriteByPrefixes(std::uint8_t* to, unsigned code, std::uint32_t length,
                     const CodeTable& table) {
  for (; length > kHeadBytes; --length) {
    to[length - 1] = Last(table.entry[code]);
    code = table.entry[code].prefix >> kEntryShift;
  }
  std::memcpy(to, &table.entry[code].head, length);
}

}  // namespace

void WriteRest(std::uint8_t* base, std::size_t end, unsigned code, std::size_t length,
               CodeTable& table) {
  CodeEntry& entry = table.entry[code];
  const std::uint32_t where = Where(entry);
  if (where != kNowhere) [[likely]] {
    // The copy lies wholly before where it is written, except for the code just defined,
    // whose copy is the previous string and runs into this one by one pixel: the first,
    // which the head has written.
    for (std::size_t done = kHeadBytes; done < length; done += kPiece) {
      CopyPiece(base + end + done, base + where + done);
    }
  } else {
    // Its copy fell out of the kept output: written once by its prefixes, then copied from
    // here again.
    WriteByPrefixes(base + end, code, static_cast<std::uint32_t>(length), table);
    entry.last_and_where = LastAndWhere(Last(entry), static_cast<std::uint32_t>(end));
  }
}

}  // namespace maskgen::lzw
