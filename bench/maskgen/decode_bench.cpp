// decode-bench FILE...: our LZW decoder against giflib on GIF87a pictures held in memory.
// Both decode into an image buffer of Width x Height, interleaved run by run, each run at
// least 200 ms of repeated decodes; the figures are medians of the runs. Before timing, both
// must give the same indices. One tab-separated line per file:
//   file  WxH  ours_Mpix_per_s  giflib_Mpix_per_s  ratio
// then "min_ratio R" (ratio = ours / giflib). The first line names the processor.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/maskgen/picture_decoders.h"
#include "bench/maskgen/processor.h"

namespace {

using maskgen::bench::GifInMemory;
using Clock = std::chrono::steady_clock;
using DecodeFn = bool (*)(const GifInMemory&, std::uint8_t*);

constexpr int kRuns = 9;
constexpr double kMinRunSeconds = 0.2;

double SecondsFor(DecodeFn decode, const GifInMemory& gif, std::uint8_t* image, int repeats) {
  const auto start = Clock::now();
  for (int i = 0; i < repeats; ++i) decode(gif, image);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Enough decodes that one run lasts at least the minimum time.
int RepeatsForOneRun(DecodeFn decode, const GifInMemory& gif, std::uint8_t* image) {
  int repeats = 1;
  for (;;) {
    const double seconds = SecondsFor(decode, gif, image, repeats);
    if (seconds >= kMinRunSeconds) return repeats;
    const double scale = seconds > 0 ? 1.2 * kMinRunSeconds / seconds : 10.0;
    repeats = std::max(repeats + 1, static_cast<int>(repeats * std::min(scale, 10.0)));
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: decode-bench FILE.gif...\n");
    return 2;
  }
  std::printf("%s\n", maskgen::bench::ProcessorLine().c_str());
  double min_ratio = 0;
  for (int i = 1; i < argc; ++i) {
    GifInMemory gif;
    std::string error;
    if (!maskgen::bench::LoadGifFile(argv[i], gif, error)) {
      std::fprintf(stderr, "decode-bench: %s: %s\n", argv[i], error.c_str());
      return 1;
    }
    std::vector<std::uint8_t> ours(gif.Pixels()), theirs(gif.Pixels());
    const bool ours_ok = maskgen::bench::DecodeWithOurs(gif, ours.data());
    const bool theirs_ok = maskgen::bench::DecodeWithGiflib(gif, theirs.data());
    if (!ours_ok || !theirs_ok || ours != theirs) {
      std::fprintf(stderr, "decode-bench: %s: the decoders disagree (ours %s, giflib %s%s)\n",
                   argv[i], ours_ok ? "decoded" : "failed", theirs_ok ? "decoded" : "failed",
                   ours_ok && theirs_ok ? ", different indices" : "");
      return 1;
    }

    const int ours_repeats = RepeatsForOneRun(maskgen::bench::DecodeWithOurs, gif, ours.data());
    const int theirs_repeats =
        RepeatsForOneRun(maskgen::bench::DecodeWithGiflib, gif, theirs.data());
    std::vector<double> ours_rate, theirs_rate;
    const double megapixels = gif.Pixels() / 1e6;
    for (int run = 0; run < kRuns; ++run) {
      ours_rate.push_back(
          megapixels * ours_repeats /
          SecondsFor(maskgen::bench::DecodeWithOurs, gif, ours.data(), ours_repeats));
      theirs_rate.push_back(
          megapixels * theirs_repeats /
          SecondsFor(maskgen::bench::DecodeWithGiflib, gif, theirs.data(), theirs_repeats));
    }
    const double ours_median = Median(ours_rate);
    const double theirs_median = Median(theirs_rate);
    const double ratio = ours_median / theirs_median;
    min_ratio = i == 1 ? ratio : std::min(min_ratio, ratio);
    std::printf("%s\t%dx%d\t%.1f\t%.1f\t%.2f\n", argv[i], gif.width, gif.height, ours_median,
                theirs_median, ratio);
    std::fflush(stdout);
  }
  std::printf("min_ratio %.2f\n", min_ratio);
  return 0;
}
