// The LZW decoder's loop over codes: stretches of codes decoded with everything the loop needs
// in registers, apart from whatever needs a call. Used by the decoder alone.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "maskgen/picture/lzw_string_buffer.h"

namespace maskgen::lzw {

// Why the run of codes stopped.
enum class Stop { NeedBits, Output, NoString };

// The decoder's state between runs of codes. The run itself works on copies in locals, with
// no call in its loop but for the rest of a long string, so that everything it needs can
// stay in registers; whatever else needs a call (a sub-block to read, a move of the buffer,
// a clear code) ends the run. The next string puts its first pixel into the prepared entry
// of the free code (lzw_code_table.h) at its byte `pixel_byte`.
struct CodeState {
  std::uint32_t bit = 0;   // the next code's first bit in the joined sub-blocks
  std::uint32_t bits = 0;  // the bits held there
  std::int32_t end = 0;    // where the next string goes in the string buffer
  std::int32_t next_event = 0;
  unsigned free_code = 0;
  unsigned width = 0;
  unsigned code = 0;  // the code that ended the run when it is no string
  std::uint32_t pixel_byte = 0;
};

// A stretch of `count` codes of one width, decoded by the loop over codes built for it
// (lzw_stretch.cpp), which keeps its state in registers and stops at the first code that is
// no string of the table or when the output reaches the move limit.
using Stretch = Stop (*)(CodeState& state, std::uint32_t count, DecoderBlock& block);
constexpr unsigned kFirstWidth = 3;
constexpr std::size_t kStretchWidths = kMaxCodeWidth - kFirstWidth + 1;
// The stretch of a table that still defines codes, by its width less 3.
extern const std::array<Stretch, kStretchWidths> kStretches;
// The stretch of a full table, which defines nothing more.
Stop RunFullStretch(CodeState& state, std::uint32_t count, DecoderBlock& block);

// Decodes codes while each is a string of the table and the output has not reached the move
// limit. Called only with a previous string. The codes come in stretches, counted once: as
// many as the held bits have whole, and no more than can be defined before the code width
// grows (a full table has the widest codes).
inline Stop RunCodes(CodeState& state, DecoderBlock& block) {
  for (;;) {
    const std::uint32_t whole = (state.bits - state.bit) / state.width;
    if (whole == 0) return Stop::NeedBits;
    Stop stop;
    if (state.free_code == kMaxCodes) {
      stop = RunFullStretch(state, whole, block);
    } else {
      const std::uint32_t definable = (1u << state.width) - state.free_code;
      stop = kStretches[state.width - kFirstWidth](state, std::min(whole, definable), block);
      if (state.free_code == (1u << state.width) && state.width < kMaxCodeWidth) ++state.width;
    }
    if (stop != Stop::NeedBits) return stop;
  }
}

}  // namespace maskgen::lzw
