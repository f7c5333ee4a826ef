#include "maskgen/picture/lzw_decoder.h"

#include "maskgen/picture/code_stream.h"
#include "maskgen/picture/lzw_code_table.h"
#include "maskgen/picture/lzw_in_place.h"
#include "maskgen/picture/lzw_stretch.h"
#include "maskgen/picture/lzw_string_buffer.h"

#include <cstring>

namespace maskgen {

using lzw::CodeState;
using lzw::CodeTable;
using lzw::JoinedSubBlocks;
using lzw::kEntryShift;
using lzw::kNotAString;
using lzw::kNowhere;
using lzw::LastAndWhere;
using lzw::Stop;

namespace {

// The entries of the single pixels, the same for every picture: a decode copies as many as its
// code size has, where setting them one by one took a tenth of a small picture's decode.
struct SinglePixelEntries {
  lzw::CodeEntry entry[256];
};
constexpr SinglePixelEntries MakeSinglePixels() {
  SinglePixelEntries pixels{};
  for (unsigned code = 0; code < 256; ++code) {
    pixels.entry[code] = {code, LastAndWhere(static_cast<std::uint8_t>(code), kNowhere), 1, 0};
  }
  return pixels;
}
constexpr SinglePixelEntries kSinglePixels = MakeSinglePixels();

}  // namespace

// The driver: the table of single pixels, the codes up to the first string after each clear
// code, and between them the stretches of the loop over codes, with the sub-blocks read, the
// moves of the buffer and the results of the codes that stopped a stretch.
GifResult DecodeLzw(ByteSource& file, int min_code_size, const ImageInfo& info, std::int32_t offset,
                    const RowSink& rows, const InPlaceImage* image) {
  if (min_code_size < 2 || min_code_size > 8) return GifResult::BadCodeSize;
  const unsigned clear_code = 1u << min_code_size;
  const unsigned end_code = clear_code + 1;
  const unsigned first_width = static_cast<unsigned>(min_code_size) + 1;

  const bool in_place = lzw::FitsInPlace(image, info, offset);
  const std::int32_t strings_size =
      in_place ? lzw::InPlaceBufferSize(*image) : lzw::StringBufferSize(info);
  const lzw::BlockPointer taken = in_place ? nullptr : lzw::TakeBlock(info, strings_size);
  lzw::DecoderBlock& block = in_place ? lzw::InPlaceBlock(*image, info) : *taken;
  CodeTable& table = block.front.table;
  std::uint8_t* const out = block.strings();
  lzw::StringBuffer strings(out, strings_size, info, offset, rows, in_place ? image->size : 0);
  JoinedSubBlocks data(file, block.front.sub_blocks);

  std::memcpy(table.entry, kSinglePixels.entry, clear_code * sizeof(lzw::CodeEntry));
  table.entry[clear_code] = {0, 0, kNotAString, 0};
  table.entry[end_code] = {0, 0, kNotAString, 0};

  CodeState state;
  state.next_event = strings.next_event();

  // Every row the output has reached is handed on before the next sub-block is read and
  // before the decoder returns, so what a reader failing there or a caller sees is the same
  // as when each row is handed on the moment it is complete.
  const auto read_next = [&] {
    strings.HandOnRows(state.end);
    state.bit = data.ReadNext(state.bit);
    if (state.bit == JoinedSubBlocks::kDataEnded) return false;
    state.bits = data.bits();
    return true;
  };
  const auto finish = [&](GifResult result) {
    strings.Finish(state.end);
    return result;
  };
  // The next code, reading a sub-block when it needs one; false when the data ran out.
  const auto fetch = [&](unsigned& code) {
    while (state.bit + state.width > state.bits) {
      if (!read_next()) return false;
    }
    code = lzw::CodeAt(data.bytes(), state.bit, (1u << state.width) - 1);
    state.bit += state.width;
    return true;
  };
  const auto hand_on = [&] {
    // The prepared entry of the free code moves with the defined ones.
    const std::int32_t moved = strings.Advance(state.end, table, state.free_code + 1);
    state.end -= moved;
    state.next_event = strings.next_event();
  };

  for (;;) {
    // After a clear code, and at the start: no previous code.
    state.free_code = clear_code + 2;
    state.width = first_width;
    unsigned code;
    do {
      if (!fetch(code)) return finish(GifResult::DataEnded);
      // A partly filled row is dropped.
      if (code == end_code) return finish(GifResult::Decoded);
      if (code > state.free_code) return finish(GifResult::CodeAboveFree);
    } while (code == clear_code);
    if (code == state.free_code) return finish(GifResult::FreeCodeFirst);

    // A single pixel (every other code is above the free code), the previous string of the
    // next code.
    lzw::Store64(out + state.end, code);
    lzw::Prepare(table.entry[state.free_code], code, code << kEntryShift, 1);
    state.pixel_byte = lzw::NextPixelByte(1);
    state.end += 1;
    if (state.end >= state.next_event) hand_on();

    for (bool cleared = false; !cleared;) {
      switch (lzw::RunCodes(state, block)) {
        case Stop::NeedBits:
          if (!read_next()) return finish(GifResult::DataEnded);
          break;
        case Stop::Output:
          hand_on();
          break;
        case Stop::NoString:
          // The output may have passed the move limit within the last group of codes.
          if (state.end >= state.next_event) hand_on();
          // The clear or end code, or a code above the free code; the end code is below it.
          if (state.code == end_code) return finish(GifResult::Decoded);
          if (state.code > state.free_code) return finish(GifResult::CodeAboveFree);
          state.bit += state.width;
          cleared = true;
          break;
      }
    }
  }
}

}  // namespace maskgen
