/* maskgen-lean's decoder built with Wuffs: its state and the frame on whole pages of one
 * static block, made resident in one request, and the frame decoded into straight. */
#define _GNU_SOURCE
#include <sys/mman.h>

#include "bench/maskgen/lean_decode.h"
#include "bench/maskgen/wuffs_gif.h"

/* Wuffs' GIF decoder takes 64,984 bytes of state in this release; the decode checks it fits. */
enum { kStateRoom = 68 * 1024 };

static struct {
  _Alignas(4096) uint8_t state[kStateRoom];
  uint8_t frame[kLeanFrameSize];
} storage;

uint8_t* lean_frame(void) {
  return storage.frame;
}

int lean_decode(const struct LeanPicture* picture) {
  if (wuffs_gif_state_size() > kStateRoom) return 0;
  /* A failure leaves the pages to be had one at a time. */
  (void)madvise(&storage, sizeof storage / 4096 * 4096, MADV_POPULATE_WRITE);
  return wuffs_gif_decode(storage.state, picture->file, picture->size, storage.frame, kLeanWidth,
                          kLeanHeight);
}
