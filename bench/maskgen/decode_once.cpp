// decode-once ours|giflib|wuffs FILE...: decodes each file once with one decoder, for counting
// instructions; prints file, WxH and pixels for each. Under
//   valgrind --tool=callgrind --toggle-collect='maskgen::bench::DecodeWith*'
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/maskgen/picture_decoders.h"

// Resolves the decoder name to a function pointer before any file is opened, then loads, decodes
// and reports the files in argument order. Loading and printing happen outside the decode call, so
// a count toggled on the DecodeWith functions leaves them out.
int main(int argc, char** argv) {
  using Decode = bool (*)(const maskgen::bench::GifInMemory&, maskgen::bench::ImageBuffer&);
  // With no FILE given the name stays empty and matches no decoder, so that case ends in the usage
  // message too.
  const char* const which = argc >= 3 ? argv[1] : "";
  // A build without Wuffs turns "wuffs" into null, just like an unknown name.
  const Decode decode = std::strcmp(which, "ours") == 0     ? maskgen::bench::DecodeWithOurs
                        : std::strcmp(which, "giflib") == 0 ? maskgen::bench::DecodeWithGiflib
                        : std::strcmp(which, "wuffs") == 0 && maskgen::bench::HaveWuffs()
                            ? maskgen::bench::DecodeWithWuffs
                            : nullptr;
  if (decode == nullptr) {
    std::fprintf(stderr,
                 "usage: decode-once ours|giflib|wuffs FILE.gif... (wuffs only in a "
                 "build that has it)\n");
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
    const bool ok = decode(gif, image);
    // The first failure ends the run with status 1; later files are not tried.
    if (!ok) {
      std::fprintf(stderr, "decode-once: %s: damaged picture data\n", argv[i]);
      return 1;
    }
    std::printf("%s\t%dx%d\t%zu\n", argv[i], gif.width, gif.height, gif.Pixels());
  }
  return 0;
}
