// decode-bench FILE...: our LZW decoder against giflib on GIF87a pictures held in memory.
// Both decode into an image buffer of Width x Height, interleaved run by run, each run at
// least 200 ms of repeated decodes; the figures are medians of the runs. Ours runs twice:
// straight into the image when the picture fits it, as maskgen decodes into its frame, and
// with every row handed on through the RowSink and copied into the image. Before timing, all
// must give the same indices. One tab-separated line per file:
//   file  WxH  ours_Mpix_per_s  giflib_Mpix_per_s  ratio  rows_Mpix_per_s  rows_ratio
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
using maskgen::bench::ImageBuffer;
using Clock = std::chrono::steady_clock;
using DecodeFn = bool (*)(const GifInMemory&, ImageBuffer&);

constexpr int kRuns = 9;
constexpr double kMinRunSeconds = 0.2;

double SecondsFor(DecodeFn decode, const GifInMemory& gif, ImageBuffer& image, int repeats) {
  const auto start = Clock::now();
  for (int i = 0; i < repeats; ++i) decode(gif, image);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Enough decodes that one run lasts at least the minimum time.
int RepeatsForOneRun(DecodeFn decode, const GifInMemory& gif, ImageBuffer& image) {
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
    ImageBuffer ours(gif), rows(gif), theirs(gif);
    const bool ours_ok = maskgen::bench::DecodeWithOurs(gif, ours);
    const bool rows_ok = maskgen::bench::DecodeWithOursThroughRows(gif, rows);
    const bool theirs_ok = maskgen::bench::DecodeWithGiflib(gif, theirs);
    if (!ours_ok || !rows_ok || !theirs_ok || !(ours == theirs) || !(rows == theirs)) {
      std::fprintf(stderr, "decode-bench: %s: the decoders disagree (ours %s, giflib %s%s)\n",
                   argv[i], ours_ok && rows_ok ? "decoded" : "failed",
                   theirs_ok ? "decoded" : "failed",
                   ours_ok && rows_ok && theirs_ok ? ", different indices" : "");
      return 1;
    }

    const DecodeFn decoders[] = {maskgen::bench::DecodeWithOurs, maskgen::bench::DecodeWithGiflib,
                                 maskgen::bench::DecodeWithOursThroughRows};
    ImageBuffer* images[] = {&ours, &theirs, &rows};
    int repeats[3];
    for (int d = 0; d < 3; ++d) repeats[d] = RepeatsForOneRun(decoders[d], gif, *images[d]);
    std::vector<double> rates[3];
    const double megapixels = gif.Pixels() / 1e6;
    for (int run = 0; run < kRuns; ++run) {
      for (int d = 0; d < 3; ++d) {
        rates[d].push_back(megapixels * repeats[d] /
                           SecondsFor(decoders[d], gif, *images[d], repeats[d]));
      }
    }
    const double ours_median = Median(rates[0]);
    const double theirs_median = Median(rates[1]);
    const double rows_median = Median(rates[2]);
    const double ratio = ours_median / theirs_median;
    min_ratio = i == 1 ? ratio : std::min(min_ratio, ratio);
    std::printf("%s\t%dx%d\t%.1f\t%.1f\t%.2f\t%.1f\t%.2f\n", argv[i], gif.width, gif.height,
                ours_median, theirs_median, ratio, rows_median, rows_median / theirs_median);
    std::fflush(stdout);
  }
  std::printf("min_ratio %.2f\n", min_ratio);
  return 0;
}
