/* The decoder behind maskgen-lean, the lean whole-run program: one file for each decoder it
 * is built with, each giving the frame and the decode of a picture into it. */
#ifndef MASKGEN_BENCH_LEAN_DECODE_H
#define MASKGEN_BENCH_LEAN_DECODE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kLeanWidth = 640, kLeanHeight = 480, kLeanFrameSize = kLeanWidth * kLeanHeight };

/* The first image of a picture whose image is kLeanWidth wide and at most kLeanHeight high. */
struct LeanPicture {
  const uint8_t* file; /* the whole file */
  size_t size;
  size_t raster_at; /* the first data sub-block's length byte */
  int min_code_size;
  uint16_t width;
  uint16_t height;
  int interlaced;
};

/* The frame: kLeanFrameSize bytes, zero until the decode writes them. */
uint8_t* lean_frame(void);

/* Makes the frame resident and decodes the picture into it; 1 when it decoded to its end
 * code, 0 otherwise. */
int lean_decode(const struct LeanPicture* picture);

#ifdef __cplusplus
}
#endif

#endif
