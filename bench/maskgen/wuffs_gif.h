/* Wuffs' GIF decoder (its single-file C release, built from the peers' folder when it is
 * there) behind two calls, for the benchmarks that measure ours against it: decode-bench, and
 * the lean whole-run program built around it. */
#ifndef MASKGEN_BENCH_WUFFS_GIF_H
#define MASKGEN_BENCH_WUFFS_GIF_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The bytes of a decoder's state, which the caller lays out (aligned to 16). */
size_t wuffs_gif_state_size(void);

/* Decodes the first frame of the GIF file `data` into `pixels`, `width` x `height` colour
 * indices in rows of `width` bytes, with `state` as the decoder's storage. The picture's
 * screen must be `width` x `height`. Returns 1 when the frame decoded whole, 0 otherwise. */
int wuffs_gif_decode(void* state, const uint8_t* data, size_t size, uint8_t* pixels, uint32_t width,
                     uint32_t height);

#ifdef __cplusplus
}
#endif

#endif
