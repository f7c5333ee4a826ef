/* The plain way of doing maskgen's job, to time it against: giflib decodes the first image
 * into a 640 x 480 frame row by row (a wider row carries on into the next rows, rows below
 * the frame are dropped), a pixel-by-pixel scan records the runs of colour 0 and repaints
 * the frame, and stdio writes the same mask file and listing, one fprintf per line.
 *
 *     maskgen-peer PICTURE.gif      writes PICTURE.MSK beside it and the listing on stdout
 */
#include <gif_lib.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kWidth = 640, kHeight = 480, kFrameSize = kWidth * kHeight };

static uint8_t frame[kFrameSize];
static uint8_t palette[768];

static uint8_t GetPixel(int x, int y) {
  return frame[y * kWidth + x];
}
static void PutPixel(int x, int y, uint8_t colour) {
  frame[y * kWidth + x] = colour;
}

static void PutRow(const uint8_t* row, long y, int width) {
  long start = y * kWidth;
  if (start >= kFrameSize) return;
  long n = width < kFrameSize - start ? width : kFrameSize - start;
  memcpy(frame + start, row, (size_t)n);
}

static void TakePalette(const ColorMapObject* map) {
  if (map == NULL) return;
  for (int i = 0; i < map->ColorCount && i < 256; ++i) {
    palette[3 * i] = map->Colors[i].Red >> 2;
    palette[3 * i + 1] = map->Colors[i].Green >> 2;
    palette[3 * i + 2] = map->Colors[i].Blue >> 2;
  }
}

static int SkipExtension(GifFileType* gif) {
  int code;
  GifByteType* data;
  if (DGifGetExtension(gif, &code, &data) == GIF_ERROR) return 0;
  while (data != NULL)
    if (DGifGetExtensionNext(gif, &data) == GIF_ERROR) return 0;
  return 1;
}

/* Decodes the first image into the frame; 0 when the picture cannot be read at all. */
static int LoadPicture(const char* name) {
  int error;
  GifFileType* gif = DGifOpenFileName(name, &error);
  if (gif == NULL) return 0;
  TakePalette(gif->SColorMap);
  GifRecordType type;
  int ok = 0;
  while (DGifGetRecordType(gif, &type) != GIF_ERROR && type != TERMINATE_RECORD_TYPE) {
    if (type == EXTENSION_RECORD_TYPE) {
      if (!SkipExtension(gif)) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR) break;
    TakePalette(gif->Image.ColorMap);
    int width = gif->Image.Width, height = gif->Image.Height;
    uint8_t* row = malloc(width > 0 ? (size_t)width : 1);
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    int passes = gif->Image.Interlace ? 4 : 1;
    ok = 1;
    for (int pass = 0; pass < passes && ok; ++pass) {
      int start = gif->Image.Interlace ? kStart[pass] : 0;
      int step = gif->Image.Interlace ? kStep[pass] : 1;
      for (int y = start; y < height; y += step) {
        if (DGifGetLine(gif, row, width) == GIF_ERROR) {
          ok = 0;
          break;
        }
        PutRow(row, y, width);
      }
    }
    free(row);
    break;
  }
  DGifCloseFile(gif, &error);
  return ok;
}

static int32_t* run_start;
static int32_t* run_length;
static long run_count;
static int32_t last_run_length;

static void RecordRun(int32_t start) {
  static long capacity;
  if (run_count == capacity) {
    capacity = capacity ? 2 * capacity : 4097;
    run_start = realloc(run_start, (size_t)capacity * sizeof *run_start);
    run_length = realloc(run_length, (size_t)capacity * sizeof *run_length);
    if (run_start == NULL || run_length == NULL) exit(203);
  }
  run_start[run_count] = start;
}

static void ScanRuns(void) {
  int in_run = 0;
  int32_t position = 0, length = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t c = GetPixel(x, y);
      if (c != 0) {
        if (in_run) run_length[run_count++] = length;
        PutPixel(x, y, (uint8_t)(255 - c));
        in_run = 0;
      } else {
        if (!in_run) {
          RecordRun(position);
          length = 0;
        }
        in_run = 1;
        ++length;
        PutPixel(x, y, 1);
      }
      ++position;
    }
  }
  if (in_run) run_length[run_count++] = length;
  last_run_length = length;
}

/* The picture's name up to the first dot of its last component that is not its first
 * character, then ".MSK". */
static char* MaskFileName(const char* parameter) {
  const char* last = strrchr(parameter, '/');
  last = last ? last + 1 : parameter;
  const char* dot = last[0] != '\0' ? strchr(last + 1, '.') : NULL;
  size_t stem = dot ? (size_t)(dot - parameter) : strlen(parameter);
  char* name = malloc(stem + 5);
  memcpy(name, parameter, stem);
  memcpy(name + stem, ".MSK", 5);
  return name;
}

static int WriteMaskFile(const char* name, const char* parameter) {
  FILE* mask = fopen(name, "wb");
  if (mask == NULL) return 0;
  fprintf(mask, "// This Is the MAsk File of %s\r\n", parameter);
  fprintf(mask, "// Nb of lines:%ld\r\n", run_count);
  printf("Nb of lines:%ld\r\n", run_count);
  fputs("{", mask);
  for (long i = 0; i < run_count; ++i) {
    int32_t previous = i == 0 ? last_run_length : run_start[i - 1];
    printf(" X=%d Y=%d Start=%d Len=%d (Y-1)+%d\r\n", run_start[i] % kWidth, run_start[i] / kWidth,
           run_start[i], run_length[i], run_start[i] - previous);
    fprintf(mask, "  %d, %d,\r\n", run_start[i], run_length[i]);
  }
  fputs("}\r\n", mask);
  return fclose(mask) == 0 && fflush(stdout) == 0;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: maskgen-peer PICTURE\n", stderr);
    return 1;
  }
  if (!LoadPicture(argv[1])) {
    fprintf(stderr, "maskgen-peer: cannot read %s\n", argv[1]);
    return 1;
  }
  ScanRuns();
  char* name = MaskFileName(argv[1]);
  int ok = WriteMaskFile(name, argv[1]);
  free(name);
  return ok ? 0 : 1;
}
