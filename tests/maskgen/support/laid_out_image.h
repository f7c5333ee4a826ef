// An image laid out for the decoder to decode straight into (InPlaceImage): rows of `width`
// bytes with the room the decoder asks for before and behind them, its first byte on a page
// boundary as the frame's is, all zero at first. Its RowSink puts rows into it as the frame's
// PutRow puts them: row y at y * width, nothing beyond its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "maskgen/picture/gif_types.h"
#include "maskgen/picture/lzw_decoder.h"

namespace test_support {

class LaidOutImage {
 public:
  // `room_after` 0: no room behind the image, for one that its RowSink alone fills.
  LaidOutImage(std::int32_t width, std::int32_t rows, std::size_t room_after);
  // With the room the decoder needs behind an image of this width.
  LaidOutImage(std::int32_t width, std::int32_t rows);

  // The image for the decoder; `claim` is called when it decodes in place.
  maskgen::InPlaceImage Image(void (*claim)() = nullptr);
  std::vector<std::uint8_t> Pixels() const;
  // Where the decoder's rows go to be put into this image.
  maskgen::RowSink Rows();

 private:
  std::int32_t width_;
  std::int32_t size_;
  std::size_t room_after_;
  std::vector<std::uint8_t> storage_;
  std::uint8_t* pixels_ = nullptr;
  maskgen::InPlaceImage rows_target_;  // what Rows() puts rows into
};

}  // namespace test_support
