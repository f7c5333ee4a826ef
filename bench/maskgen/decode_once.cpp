// decode-once ours|giflib FILE...: decodes each file once with one decoder, for counting
// instructions; prints file, WxH and pixels for each. Under
//   valgrind --tool=callgrind --toggle-collect='maskgen::bench::DecodeWith*'
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/maskgen/picture_decoders.h"

int main(int argc, char** argv) {
  const bool ours = argc >= 3 && std::strcmp(argv[1], "ours") == 0;
  if (argc < 3 || (!ours && std::strcmp(argv[1], "giflib") != 0)) {
    std::fprintf(stderr, "usage: decode-once ours|giflib FILE.gif...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    maskgen::bench::GifInMemory gif;
    std::string error;
    if (!maskgen::bench::LoadGifFile(argv[i], gif, error)) {
      std::fprintf(stderr, "decode-once: %s: %s\n", argv[i], error.c_str());
      return 1;
    }
    maskgen::bench::ImageBuffer image(gif);
    const bool ok = ours ? maskgen::bench::DecodeWithOurs(gif, image)
                         : maskgen::bench::DecodeWithGiflib(gif, image);
    if (!ok) {
      std::fprintf(stderr, "decode-once: %s: damaged picture data\n", argv[i]);
      return 1;
    }
    std::printf("%s\t%dx%d\t%zu\n", argv[i], gif.width, gif.height, gif.Pixels());
  }
  return 0;
}
