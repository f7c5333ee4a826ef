#include "maskgen/picture/lzw_string_buffer.h"

#include <cstring>

#include "maskgen/picture/lzw_in_place.h"
#include "maskgen/process/code_sites.h"
#include "maskgen/process/failure_stop.h"
#include "maskgen/process/resident_memory.h"

namespace maskgen::lzw {
namespace {

// Module state, a fact of the process rather than of one decoding: a fresh process has none
// of the block's pages yet, so for its first picture the pages that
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

  if (reorder_) PutInOrder(end);  // the rows in place are of no more use to the data
  std::int32_t keep_from = end - kHistory;
  if (width_ != 0) keep_from = std::min(keep_from, row_start_);
  std::memmove(bytes_ + image_size_, bytes_ + keep_from, static_cast<std::size_t>(end - keep_from));
  in_place_ = 0;
  // Copies are found from the block's first byte.
  const auto kept = static_cast<std::uint32_t>(keep_from + kStringsAt);
  const auto shift = static_cast<std::uint32_t>(keep_from - image_size_);
  for (unsigned code = 0; code < defined; ++code) {
    CodeEntry& e = table.entry[code];
    const std::uint32_t where = Where(e);
    if (e.length <= kHeadBytes || e.length == kNotAString || where == kNowhere) continue;
    e.last_and_where = LastAndWhere(Last(e), where >= kept ? where - shift : kNowhere);
  }
  if (width_ != 0) {  // with no rows there is no row to follow, however long the data
    row_start_ -= static_cast<std::int32_t>(shift);
    row_end_ -= static_cast<std::int32_t>(shift);
  }
  return static_cast<std::int32_t>(shift);
}

void StringBuffer::Finish(std::int32_t end) {
  HandOnRows(end);
  if (reorder_) {
    PutInOrder(end);
  } else if (in_place_ > 0) {
    ClearUnfinished(row_start_, end);
  }
}

void StringBuffer::PutInOrder(std::int32_t end) {
  reorder_ = false;
  const std::int32_t passes_end = in_place_;
  in_place_ = 0;
  // A row not finished holds zero, as every row not reached does.
  if (row_start_ < passes_end) {
    std::memset(
        bytes_ + row_start_, 0,
        static_cast<std::size_t>(std::min(passes_end, end + kScratchBehindEnd) - row_start_));
  }
  PutInterlacedRowsInOrder(bytes_, width_, height_);
  for (std::int32_t at = passes_end; waiting_ > 0; --waiting_, at += width_) {
    sink_.put(sink_.to, bytes_ + at, waiting_order_.row(), width_, offset_);
    waiting_order_.Advance();
  }
  ClearUnfinished(passes_end, end);
}

void StringBuffer::ClearUnfinished(std::int32_t from, std::int32_t end) {
  const std::int32_t last = std::min(image_size_, end + kScratchBehindEnd);
  if (from < last) std::memset(bytes_ + from, 0, static_cast<std::size_t>(last - from));
}

}  // namespace maskgen::lzw
