/* maskgen-lean PICTURE: maskgen's whole job written as lean as a C program can do it, the
 * yardstick run-bench measures maskgen's whole runs against. The picture file is mapped, the
 * decoder (lean_decode.h: ours, or Wuffs') writes the frame after its pages are made resident
 * in one request, one pass over the frame 16 bytes at a time finds the background's runs and
 * repaints it, numbers are written from a table of two-digit pairs into two 64 KB buffers, and
 * the mask file replaces its name as maskgen's does: an unnamed file in the mask's directory,
 * linked in under a temporary name once complete and renamed over the mask's name. Its mask
 * file and listing are maskgen's, byte for byte, for every picture it takes: a GIF87a file
 * whose first image is 640 wide and at most 480 high, named with a dot in its last component.
 * Anything else ends it with status 3; a failing read or write with 4; no startup work beyond
 * the C library's own. */
#define _GNU_SOURCE
#include <emmintrin.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h> /* renameat */
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "bench/maskgen/lean_decode.h"

enum { kBufferSize = 1 << 16, kLongestLine = 96, kMostRuns = kLeanFrameSize / 2 };

static void Stop(int status, const char* what) {
  static const char kPrefix[] = "maskgen-lean: ";
  (void)!write(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
  (void)!write(STDERR_FILENO, what, strlen(what));
  (void)!write(STDERR_FILENO, "\n", 1);
  _exit(status);
}

/* ---- the picture ---- */

static size_t SkipSubBlocks(const uint8_t* file, size_t size, size_t at) {
  while (at < size && file[at] != 0) at += 1 + (size_t)file[at];
  if (at >= size) Stop(3, "the picture ends inside a block");
  return at + 1;
}

static size_t ColourMapBytes(uint8_t flags) {
  return (flags & 0x80) ? (size_t)3 << ((flags & 7) + 1) : 0;
}

static struct LeanPicture ReadPicture(const char* name) {
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Stop(4, "cannot open the picture");
  struct stat info;
  if (fstat(fd, &info) != 0 || info.st_size < 13) Stop(3, "not a GIF87a picture");
  const size_t size = (size_t)info.st_size;
  const uint8_t* file = mmap(NULL, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (file == MAP_FAILED) Stop(4, "cannot map the picture");
  close(fd);
  if (memcmp(file, "GIF87a", 6) != 0) Stop(3, "not a GIF87a picture");
  size_t at = 13 + ColourMapBytes(file[10]);
  for (;;) {
    if (at >= size) Stop(3, "no image");
    const uint8_t introducer = file[at++];
    if (introducer == '!') {
      at = SkipSubBlocks(file, size, at + 1);
    } else if (introducer == ',') {
      break;
    } else {
      Stop(3, "no image");
    }
  }
  if (at + 10 > size) Stop(3, "the image descriptor is cut short");
  struct LeanPicture picture = {
      .file = file,
      .size = size,
      .width = (uint16_t)(file[at + 4] | file[at + 5] << 8),
      .height = (uint16_t)(file[at + 6] | file[at + 7] << 8),
      .interlaced = (file[at + 8] & 0x40) != 0,
  };
  at += 9 + ColourMapBytes(file[at + 8]);
  if (at >= size) Stop(3, "no raster data");
  picture.min_code_size = file[at];
  picture.raster_at = at + 1;
  if (picture.width != kLeanWidth || picture.height > kLeanHeight) {
    Stop(3, "the image is not 640 wide and at most 480 high");
  }
  return picture;
}

/* ---- the scan ---- */

static int32_t starts[kMostRuns + 16];
static int32_t lengths[kMostRuns + 16];

/* Background pixels (colour 0) become colour 1 and every other colour c becomes 255 - c, while
 * the runs of background are found from the edges of each block's mask. */
static uint32_t ScanRuns(uint8_t* frame) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  uint32_t count = 0;
  uint32_t before = 0; /* 1 when the pixel before the block is background */
  for (int32_t at = 0; at < kLeanFrameSize; at += 16) {
    const __m128i pixels = _mm_load_si128((const __m128i*)(frame + at));
    const __m128i background = _mm_cmpeq_epi8(pixels, zero);
    const __m128i repainted = _mm_or_si128(
        _mm_andnot_si128(background, _mm_xor_si128(pixels, _mm_cmpeq_epi8(zero, zero))),
        _mm_and_si128(background, one));
    _mm_store_si128((__m128i*)(frame + at), repainted);
    const uint32_t mask = (uint32_t)_mm_movemask_epi8(background);
    const uint32_t shifted = mask << 1 | before;
    uint32_t edges = (mask ^ shifted) & 0xFFFF;
    before = mask >> 15;
    while (edges != 0) {
      const uint32_t bit = (uint32_t)__builtin_ctz(edges);
      edges &= edges - 1;
      if (mask >> bit & 1) {
        starts[count] = at + (int32_t)bit;
      } else {
        lengths[count] = at + (int32_t)bit - starts[count];
        ++count;
      }
    }
  }
  if (before) {
    lengths[count] = kLeanFrameSize - starts[count];
    ++count;
  }
  return count;
}

/* ---- the lines ---- */

static const char kPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

/* The decimal digits of `number` at `at`; returns their end. */
static char* PutUnsigned(char* at, uint32_t number) {
  int digits = number < 10         ? 1
               : number < 100      ? 2
               : number < 1000     ? 3
               : number < 10000    ? 4
               : number < 100000   ? 5
               : number < 1000000  ? 6
               : number < 10000000 ? 7
                                   : 10;
  if (digits == 10) digits = number < 100000000 ? 8 : number < 1000000000 ? 9 : 10;
  char* end = at + digits;
  char* p = end;
  while (number >= 100) {
    const uint32_t pair = number % 100;
    number /= 100;
    p -= 2;
    memcpy(p, kPairs + 2 * pair, 2);
  }
  if (number >= 10) {
    memcpy(p - 2, kPairs + 2 * number, 2);
  } else {
    p[-1] = (char)('0' + number);
  }
  return end;
}

static char* PutSigned(char* at, int64_t number) {
  if (number < 0) {
    *at++ = '-';
    return PutUnsigned(at, (uint32_t)-number);
  }
  return PutUnsigned(at, (uint32_t)number);
}

static char* PutText(char* at, const char* text, size_t size) {
  memcpy(at, text, size);
  return at + size;
}
#define PUT(at, literal) PutText((at), (literal), sizeof(literal) - 1)

struct Output {
  int fd;
  size_t used;
  char bytes[kBufferSize];
};

static struct Output listing = {.fd = STDOUT_FILENO};
static struct Output mask;

static void Hand(struct Output* out) {
  size_t done = 0;
  while (done < out->used) {
    const ssize_t wrote = write(out->fd, out->bytes + done, out->used - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) Stop(4, "cannot write");
    done += (size_t)wrote;
  }
  out->used = 0;
}

/* Where a line of up to kLongestLine bytes goes. */
static char* Room(struct Output* out) {
  if (kBufferSize - out->used < kLongestLine) Hand(out);
  return out->bytes + out->used;
}

static void Commit(struct Output* out, const char* end) {
  out->used = (size_t)(end - out->bytes);
}

static void WriteLines(const char* parameter, uint32_t count) {
  char* at = Room(&mask);
  at = PUT(at, "// This Is the MAsk File of ");
  Commit(&mask, at);
  for (const char* p = parameter; *p != '\0'; p += kLongestLine / 2) {
    const size_t n = strnlen(p, kLongestLine / 2);
    Commit(&mask, PutText(Room(&mask), p, n));
    if (n < kLongestLine / 2) break;
  }
  at = PUT(Room(&mask), "\r\n// Nb of lines:");
  at = PutUnsigned(at, count);
  Commit(&mask, PUT(at, "\r\n{"));
  at = PUT(Room(&listing), "Nb of lines:");
  at = PutUnsigned(at, count);
  Commit(&listing, PUT(at, "\r\n"));

  /* The first run has no run before it: the last run's length stands in for its start. */
  int64_t previous = count > 0 ? lengths[count - 1] : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t start = (uint32_t)starts[i];
    const uint32_t length = (uint32_t)lengths[i];
    at = PUT(Room(&listing), " X=");
    at = PutUnsigned(at, start % kLeanWidth);
    at = PUT(at, " Y=");
    at = PutUnsigned(at, start / kLeanWidth);
    at = PUT(at, " Start=");
    at = PutUnsigned(at, start);
    at = PUT(at, " Len=");
    at = PutUnsigned(at, length);
    at = PUT(at, " (Y-1)+");
    at = PutSigned(at, (int64_t)start - previous);
    Commit(&listing, PUT(at, "\r\n"));
    at = PUT(Room(&mask), "  ");
    at = PutUnsigned(at, start);
    at = PUT(at, ", ");
    at = PutUnsigned(at, length);
    Commit(&mask, PUT(at, ",\r\n"));
    previous = start;
  }
  Commit(&mask, PUT(Room(&mask), "}\r\n"));
}

/* ---- the mask file ---- */

/* The picture name up to the first dot of its last component that is not its first
 * character, then "MSK"; where the component has none the program does not take it. */
static void MaskName(const char* parameter, char* name, size_t room, size_t* folder_end) {
  const char* slash = strrchr(parameter, '/');
  const char* component = slash ? slash + 1 : parameter;
  const char* dot = component[0] != '\0' ? strchr(component + 1, '.') : NULL;
  const size_t stem = dot ? (size_t)(dot - parameter) + 1 : 0;
  if (dot == NULL || stem + 4 > room) Stop(3, "the picture name has no dot");
  memcpy(name, parameter, stem);
  memcpy(name + stem, "MSK", 4);
  *folder_end = (size_t)(component - parameter);
}

/* Eight letters or digits from the clock, which the C library reads with no system call; a
 * name that is taken is made again. */
static void TemporaryName(char name[13], uint64_t salt) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t bits = ((uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec) ^ salt;
  memcpy(name, ".msk", 4);
  for (int i = 4; i < 12; ++i) {
    name[i] = kLetters[bits % 36];
    bits = bits / 36 * 0x9E3779B97F4A7C15u + (uint64_t)i;
  }
  name[12] = '\0';
}

int main(int argc, char** argv) {
  if (argc < 2) Stop(3, "usage: maskgen-lean PICTURE");
  const char* parameter = argv[1];
  char mask_name[4096];
  size_t folder_end;
  MaskName(parameter, mask_name, sizeof mask_name, &folder_end);

  const struct LeanPicture picture = ReadPicture(parameter);
  if (!lean_decode(&picture)) Stop(4, "the picture data is damaged");
  const uint32_t count = ScanRuns(lean_frame());

  char folder[4096];
  memcpy(folder, parameter, folder_end);
  folder[folder_end] = '\0';
  const int directory = open(folder_end ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) Stop(4, "cannot open the mask's folder");
  mask.fd = openat(directory, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  if (mask.fd < 0) Stop(4, "cannot create the mask file");
  WriteLines(parameter, count);
  Hand(&mask);
  Hand(&listing);

  char unnamed[32];
  *PutUnsigned(PUT(unnamed, "/proc/self/fd/"), (uint32_t)mask.fd) = '\0';
  char temporary[13];
  const char* leaf = mask_name + folder_end;
  for (uint64_t salt = 0;; ++salt) {
    TemporaryName(temporary, salt);
    if (linkat(AT_FDCWD, unnamed, directory, temporary, AT_SYMLINK_FOLLOW) == 0) break;
    if (errno != EEXIST) Stop(4, "cannot link the mask file");
  }
  if (close(mask.fd) != 0 || renameat(directory, temporary, directory, leaf) != 0) {
    unlinkat(directory, temporary, 0);
    Stop(4, "cannot rename the mask file");
  }
  return 0;
}
