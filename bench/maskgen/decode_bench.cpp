// decode-bench FILE...: our LZW decoder against giflib, and against Wuffs in a build that has
// it, on GIF87a pictures held in memory. All decode into an image buffer of Width x Height,
// interleaved run by run, each run at least 200 ms of repeated decodes; the figures are medians
// of the runs. Ours runs twice: straight into the image when the picture fits it, as maskgen
// decodes into its frame, and with every row handed on through the RowSink and copied into the
// image. Wuffs decodes straight into the image. Before timing, all must give the same indices.
// One tab-separated line per file:
//   file  WxH  ours_Mpix_per_s  giflib_Mpix_per_s  ratio  rows_Mpix_per_s  rows_ratio
//         [wuffs_Mpix_per_s  wuffs_ratio]
// then "min_ratio R" (ratio = ours / giflib) and, with Wuffs, "min_wuffs_ratio W" (ours /
// Wuffs). The first line names the processor and says whether Wuffs is in.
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
  const bool wuffs = maskgen::bench::HaveWuffs();
  std::printf("%s; %s\n", maskgen::bench::ProcessorLine().c_str(),
              wuffs ? "with Wuffs" : "without Wuffs (its source was not found at build time)");
  double min_ratio = 0;
  double min_wuffs_ratio = 0;
  for (int i = 1; i < argc; ++i) {
    GifInMemory gif;
    std::string error;
    if (!maskgen::bench::LoadGifFile(argv[i], gif, error)) {
      std::fprintf(stderr, "decode-bench: %s: %s\n", argv[i], error.c_str());
      return 1;
    }
    ImageBuffer ours(gif), rows(gif), theirs(gif), peer(gif);
    const bool ours_ok = maskgen::bench::DecodeWithOurs(gif, ours);
    const bool rows_ok = maskgen::bench::DecodeWithOursThroughRows(gif, rows);
    const bool theirs_ok = maskgen::bench::DecodeWithGiflib(gif, theirs);
    if (wuffs && (!maskgen::bench::DecodeWithWuffs(gif, peer) || !(peer == theirs))) {
      std::fprintf(stderr, "decode-bench: %s: Wuffs and giflib disagree\n", argv[i]);
      return 1;
    }
    if (!ours_ok || !rows_ok || !theirs_ok || !(ours == theirs) || !(rows == theirs)) {
      std::fprintf(stderr, "decode-bench: %s: the decoders disagree (ours %s, giflib %s%s)\n",
                   argv[i], ours_ok && rows_ok ? "decoded" : "failed",
                   theirs_ok ? "decoded" : "failed",
                   ours_ok && rows_ok && theirs_ok ? ", different indices" : "");
      return 1;
    }

    const DecodeFn decoders[] = {maskgen::bench::DecodeWithOurs, maskgen::bench::DecodeWithGiflib,
                                 maskgen::bench::DecodeWithOursThroughRows,
                                 maskgen::bench::DecodeWithWuffs};
    ImageBuffer* images[] = {&ours, &theirs, &rows, &peer};
    const int count = wuffs ? 4 : 3;
    int repeats[4];
    for (int d = 0; d < count; ++d) repeats[d] = RepeatsForOneRun(decoders[d], gif, *images[d]);
    std::vector<double> rates[4];
    const double megapixels = gif.Pixels() / 1e6;
    for (int run = 0; run < kRuns; ++run) {
      for (int d = 0; d < count; ++d) {
        rates[d].push_back(megapixels * repeats[d] /
                           SecondsFor(decoders[d], gif, *images[d], repeats[d]));
      }
    }
    const double ours_median = Median(rates[0]);
    const double theirs_median = Median(rates[1]);
    const double rows_median = Median(rates[2]);
    const double ratio = ours_median / theirs_median;
    min_ratio = i == 1 ? ratio : std::min(min_ratio, ratio);
    std::printf("%s\t%dx%d\t%.1f\t%.1f\t%.2f\t%.1f\t%.2f", argv[i], gif.width, gif.height,
                ours_median, theirs_median, ratio, rows_median, rows_median / theirs_median);
    if (wuffs) {
      const double peer_median = Median(rates[3]);
      const double wuffs_ratio = ours_median / peer_median;
      min_wuffs_ratio = i == 1 ? wuffs_ratio : std::min(min_wuffs_ratio, wuffs_ratio);
      std::printf("\t%.1f\t%.2f", peer_median, wuffs_ratio);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("min_ratio %.2f\n", min_ratio);
  if (wuffs) std::printf("min_wuffs_ratio %.2f\n", min_wuffs_ratio);
  return 0;
}
