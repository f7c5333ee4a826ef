#include "maskgen/picture/lzw_string_buffer.h"

#include <cstring>

#include "maskgen/process/code_sites.h"
#include "maskgen/process/failure_stop.h"
#include "maskgen/process/resident_memory.h"

namespace maskgen::lzw {
namespace {

// A fresh process has none of the block's pages yet, so for its first picture the pages that
// the picture will write are asked for at once (the table, and the string buffer as far as
// the picture's pixels reach). The blocks of later pictures mostly come back from the heap
// with their pages in place, where the request would only cost time.
bool first_picture = true;

}  // namespace

BlockPointer TakeBlock(const ImageInfo& info, std::int32_t strings_size) {
  void* bytes = ::operator new(kStringsAt + static_cast<std::size_t>(strings_size), std::nothrow);
  if (bytes == nullptr) {
    // Where the table and then the string buffer, had one after the other, would fail.
    void* table = ::operator new(sizeof(CodeTable), std::nothrow);
    ::operator delete(table);
    FailureStop(kErrorOutOfMemory, table == nullptr ? kSiteCodeTable : kSiteStrings);
  }
  BlockPointer block(static_cast<DecoderBlock*>(bytes));
  if (first_picture) {
    first_picture = false;
    MakeResident(block.get(), kStringsAt + static_cast<std::size_t>(std::min<std::int64_t>(
                                               strings_size, Pixels(info) + kLongestString)));
  }
  return block;
}

std::int32_t StringBuffer::Advance(std::int32_t end, CodeTable& table, unsigned defined) {
  HandOnRows(end);
  if (end < move_limit_) return 0;

  std::int32_t keep_from = end - kHistory;
  if (width_ != 0) keep_from = std::min(keep_from, row_start_);
  std::memmove(bytes_, bytes_ + keep_from, static_cast<std::size_t>(end - keep_from));
  // Copies are found from the block's first byte.
  const auto kept = static_cast<std::uint32_t>(keep_from + kStringsAt);
  const auto shift = static_cast<std::uint32_t>(keep_from);
  for (unsigned code = 0; code < defined; ++code) {
    CodeEntry& e = table.entry[code];
    const std::uint32_t where = Where(e);
    if (e.length <= kHeadBytes || e.length == kNotAString || where == kNowhere) continue;
    e.last_and_where = LastAndWhere(Last(e), where >= kept ? where - shift : kNowhere);
  }
  if (width_ != 0) {  // with no rows there is no row to follow, however long the data
    row_start_ -= keep_from;
    row_end_ -= keep_from;
  }
  return keep_from;
}

}  // namespace maskgen::lzw
