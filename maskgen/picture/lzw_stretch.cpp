#include "maskgen/picture/lzw_stretch.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace maskgen::lzw {
namespace {

// The codes from `bit` on, the first 4 bits up, so that each code's bits, masked, are its
// entry's byte offset. The load starts a byte early and still holds 49 bits of codes, four
// codes of 12 bits.
inline std::uint64_t EntryBitsAt(const std::uint8_t* bytes, std::uint32_t bit) {
  static_assert(kEntryShift < 8 && 64 - 7 - 8 >= 4 * kMaxCodeWidth);
  return Load64(bytes + bit / 8 - 1) >> (bit % 8 + 8 - kEntryShift);
}

// Decodes `count` codes of width `kWidth`, or fewer when one is no string of the table or
// the output reaches the move limit; a full table defines nothing more. Every position in the
// loop (of a code's bits, of a string, of a copy) counts from the block's first byte, so that
// the block's address is all it holds.
//
// The codes go eight at a time, four from each of two loads that hold at least 57 bits from
// their first. Eight codes take `kWidth` bytes, so both loads lie at the same byte and bit
// from the group's first byte in every group of the stretch, found once. The output is
// compared with the move limit once for the eight, so it may pass the limit by eight
// strings, which the buffer has room for; the last codes of a count not divisible by eight
// go one at a time.
//
// `kWidth` 0 is the loop for any width, taken from `state`: the narrow codes of pictures of
// few colours, which are not worth a build of the loop each.
template <bool kFull, unsigned kWidth>
[[gnu::noinline]] Stop RunStretch(CodeState& state, const std::uint32_t count,
                                  DecoderBlock& block) {
  static_assert(4 * kWidth <= 57);
  const std::uint32_t width = kWidth != 0 ? kWidth : state.width;
  const std::uint32_t mask = (1u << width) - 1;
  std::uint8_t* const base = reinterpret_cast<std::uint8_t*>(&block);
  // The table lies at the block's first byte, so an entry's offset in it is its address.
  static_assert(offsetof(BlockFront, table) == 0);
  const std::uint32_t first_bit = state.bit + kSubBlocksAt * 8;
  // The group's first byte, and where each of its loads lies from there.
  const std::uint8_t* group = base + first_bit / 8;
  const std::uint32_t first_shift = first_bit % 8;
  const std::uint32_t second_bit = first_shift + 4 * width;
  std::size_t end = static_cast<std::uint32_t>(state.end) + kStringsAt;
  const std::size_t next_event = static_cast<std::uint32_t>(state.next_event) + kStringsAt;
  // The prepared entry of the free code, the one the group's first code defines (the spare
  // one when the table is full), held as its byte offset, which the codes' own are compared
  // with.
  std::size_t define_at = std::size_t{state.free_code} << kEntryShift;
  std::uint32_t pixel_byte = state.pixel_byte;
  std::uint64_t bits = 0;
  std::uint32_t stopped_at = 0;  // the place in its group of the code that is no string

  // Code `k` of a group, code `j` of its load, whose entry to define lies at a fixed place
  // from `define_at`: false when it is no string of the table.
  const auto decode = [&](auto k, auto j) __attribute__((always_inline)) {
    constexpr std::uint32_t kInGroup = decltype(k)::value;
    constexpr std::uint32_t kInLoad = decltype(j)::value;
    const std::size_t here_at = kFull ? define_at : define_at + kInGroup * sizeof(CodeEntry);
    auto* const here = reinterpret_cast<CodeEntry*>(base + here_at);
    // The code's entry, as its byte offset, straight from the bits.
    const std::size_t code_at =
        static_cast<std::uint32_t>(bits >> (kInLoad * width) & (mask << kEntryShift));
    std::uint64_t head;
    std::size_t length;
    if (kFull || code_at < here_at) [[likely]] {
      // Loaded from the block's address and the code's offset, with no address of the entry
      // of its own.
      std::uint16_t length16;
      std::memcpy(&head, base + code_at, sizeof head);
      std::memcpy(&length16, base + code_at + offsetof(CodeEntry, length), sizeof length16);
      length = length16;
    } else {
      if (code_at != here_at) {
        stopped_at = kInGroup;
        return false;
      }
      // The code this very code defines: the previous string and its own first pixel.
      head = here->head;
      if (pixel_byte < kHeadBytes) head |= (head & 0xFF) << 8 * pixel_byte;
      length = here->length;
    }
    Store64(base + end, head);
    auto next_pixel_byte = static_cast<std::uint32_t>(length);
    CodeEntry* const next = kFull ? here : here + 1;
    // A string that fills its head defines a code longer than a head, which needs its copy.
    if (length >= kHeadBytes) [[unlikely]] {
      if (length == kNotAString) {  // the clear or the end code
        stopped_at = kInGroup;
        return false;
      }
      next_pixel_byte = kHeadBytes;
      next->last_and_where = static_cast<std::uint32_t>(end) << 8;
      // The rest of a string longer than its head.
      if (length > kHeadBytes) {
        WriteRest(base, end, code_at >> kEntryShift, length, block.front.table);
      }
    }

    // The prepared entry of the free code gets this string's first pixel; the next is prepared.
    reinterpret_cast<std::uint8_t*>(here)[pixel_byte] = static_cast<std::uint8_t>(head);
    Prepare(*next, head, code_at, static_cast<std::uint32_t>(length));
    pixel_byte = next_pixel_byte;
    end += length;
    return true;
  };
  using C0 = std::integral_constant<std::uint32_t, 0>;
  using C1 = std::integral_constant<std::uint32_t, 1>;
  using C2 = std::integral_constant<std::uint32_t, 2>;
  using C3 = std::integral_constant<std::uint32_t, 3>;
  using C4 = std::integral_constant<std::uint32_t, 4>;
  using C5 = std::integral_constant<std::uint32_t, 5>;
  using C6 = std::integral_constant<std::uint32_t, 6>;
  using C7 = std::integral_constant<std::uint32_t, 7>;

  Stop stop = Stop::NeedBits;
  const std::uint8_t* const last_group = group + count / kGroup * width;
  while (group != last_group) {
    bits = EntryBitsAt(group, first_shift);
    if (!decode(C0{}, C0{}) || !decode(C1{}, C1{}) || !decode(C2{}, C2{}) || !decode(C3{}, C3{})) {
      stop = Stop::NoString;
      break;
    }
    bits = EntryBitsAt(group, second_bit);
    if (!decode(C4{}, C0{}) || !decode(C5{}, C1{}) || !decode(C6{}, C2{}) || !decode(C7{}, C3{})) {
      stop = Stop::NoString;
      break;
    }
    group += width;
    if (!kFull) define_at += kGroup * sizeof(CodeEntry);
    if (end >= next_event) {
      stop = Stop::Output;
      break;
    }
  }
  std::uint32_t bit = static_cast<std::uint32_t>(group - base) * 8 + first_shift;
  if (stop == Stop::NeedBits) {
    for (std::uint32_t left = count % kGroup; left != 0; --left) {
      bits = EntryBitsAt(base, bit);
      if (!decode(C0{}, C0{})) {
        stop = Stop::NoString;
        break;
      }
      bit += width;
      if (!kFull) define_at += sizeof(CodeEntry);
      if (end >= next_event) {
        stop = Stop::Output;
        break;
      }
    }
  }
  if (stop == Stop::NoString) {
    bit += stopped_at * width;
    if (!kFull) define_at += stopped_at * sizeof(CodeEntry);
    state.code = CodeAt(base, bit, mask);
  }

  state.bit = bit - kSubBlocksAt * 8;
  state.end = static_cast<std::int32_t>(end - kStringsAt);
  state.free_code = static_cast<unsigned>(define_at >> kEntryShift);
  state.pixel_byte = pixel_byte;
  return stop;
}

// Codes of 9 bits and more, those of pictures of 256 colours, have a build of the loop each.
constexpr unsigned kFirstBuiltWidth = 9;
template <std::size_t... kFrom3>
constexpr std::array<Stretch, sizeof...(kFrom3)> StretchesByWidth(std::index_sequence<kFrom3...>) {
  return {(kFirstWidth + kFrom3 < kFirstBuiltWidth ? &RunStretch<false, 0>
                                                   : &RunStretch<false, kFirstWidth + kFrom3>)...};
}

}  // namespace

const std::array<Stretch, kStretchWidths> kStretches =
    StretchesByWidth(std::make_index_sequence<kStretchWidths>{});

Stop RunFullStretch(CodeState& state, std::uint32_t count, DecoderBlock& block) {
  return RunStretch<true, kMaxCodeWidth>(state, count, block);
}

}  // namespace maskgen::lzw
