/* The one file that builds Wuffs' implementation: only its base and GIF modules, every
 * function static but the two of wuffs_gif.h. */
#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__STATIC_FUNCTIONS
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__GIF
#include "wuffs-v0.4.c"

#include "wuffs_gif.h"

/* The caller can't take this size itself, since the header leaves the decoder's type out; it goes
   by this number when it allocates the state. */
size_t wuffs_gif_state_size(void) {
  return sizeof(wuffs_gif__decoder);
}

int wuffs_gif_decode(void* state, const uint8_t* data, size_t size, uint8_t* pixels, uint32_t width,
                     uint32_t height) {
  wuffs_gif__decoder* decoder = (wuffs_gif__decoder*)state;
  /* The GIF decoder needs no work buffer; its palette memory is a small array. */
  static uint8_t palette[WUFFS_BASE__PIXEL_FORMAT__INDEXED__PALETTE_BYTE_LENGTH];
  /* Initializing on every call lets one block of state serve picture after picture. The flag
     spares clearing the decoder's large internal buffers each time. */
  wuffs_base__status status =
      wuffs_gif__decoder__initialize(decoder, sizeof(wuffs_gif__decoder), WUFFS_VERSION,
                                     WUFFS_INITIALIZE__LEAVE_INTERNAL_BUFFERS_UNINITIALIZED);
  if (!wuffs_base__status__is_ok(&status)) return 0;
  /* The last argument marks the source as closed: no more bytes will follow, so a truncated file
     ends in an error, not a request for more input. */
  wuffs_base__io_buffer source = wuffs_base__ptr_u8__reader((uint8_t*)data, size, true);
  wuffs_base__image_config config;
  status = wuffs_gif__decoder__decode_image_config(decoder, &config, &source);
  if (!wuffs_base__status__is_ok(&status) ||
      wuffs_base__pixel_config__width(&config.pixcfg) != width ||
      wuffs_base__pixel_config__height(&config.pixcfg) != height) {
    return 0;
  }
  /* Asks for indexed output in place of the decoder's own choice, so each pixel is one byte and
     the palette goes to its separate array. The stride below is therefore simply the width. */
  wuffs_base__pixel_config__set(&config.pixcfg, WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY,
                                WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, width, height);
  wuffs_base__pixel_buffer buffer;
  status = wuffs_base__pixel_buffer__set_interleaved(
      &buffer, &config.pixcfg, wuffs_base__make_table_u8(pixels, width, height, width),
      wuffs_base__make_slice_u8(palette, sizeof palette));
  if (!wuffs_base__status__is_ok(&status)) return 0;
  /* The frame is decoded with an empty work buffer, so a decoder that asked for one is refused
     first. */
  if (wuffs_gif__decoder__workbuf_len(decoder).max_incl != 0) return 0;
  status = wuffs_gif__decoder__decode_frame(decoder, &buffer, &source, WUFFS_BASE__PIXEL_BLEND__SRC,
                                            wuffs_base__empty_slice_u8(), NULL);
  return wuffs_base__status__is_ok(&status);
}
