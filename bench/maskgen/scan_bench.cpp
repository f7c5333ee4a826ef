// scan-bench [PHOTO.gif]: the background scan a machine word at a time (ScanRuns) against the
// pixel-by-pixel scan through GetPixel and PutPixel (ScanRunsByPixel), on frames of several
// kinds; and the mask file with its listing written for a frame of 153,600 runs. Before
// timing, both scans must give the same run table and the same repainted frame. After the
// Google Benchmark table, one tab-separated line per frame:
//   scan  FRAME  word_us  pixel_us  speedup
// then "min_speedup S", and for the 153,600 runs "mask_write_us T" (the mask text to
// /dev/null) and "mask_write_to_file_us F" (to a new file); given the photo of
// bench/make-pictures, also "photo_decode_us D" and "decode_over_write R" (D / T). The
// first line names the processor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/maskgen/picture_decoders.h"
#include "bench/maskgen/processor.h"
#include "maskgen/frame/frame.h"
#include "maskgen/mask/background_scan.h"
#include "maskgen/mask/mask_file.h"
#include "maskgen/process/code_sites.h"
#include "maskgen/process/text_file.h"
#include "maskgen/screen/display.h"

namespace {

using namespace maskgen;
using Pixels = std::vector<std::uint8_t>;

NullDisplay no_display;  // the mask file's pauses ask no display

// The benchmark's own flush of standard output, at a site the program never uses.
constexpr CodeSite kSiteBenchFlush{0x0003, 0x0F00};

// A fixed 32-bit mix, so every run of the benchmark scans the same frames.
std::uint32_t Mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352D;
  x ^= x >> 15;
  x *= 0x846CA68B;
  x ^= x >> 16;
  return x;
}

// Flat shapes with outlines on a large background of colour 0.
Pixels CartoonFrame() {
  Pixels p(kFrameSize, 0);
  for (std::uint32_t shape = 0; shape < 40; ++shape) {
    const std::int32_t x0 = Mix(4 * shape) % 600, y0 = Mix(4 * shape + 1) % 440;
    const std::int32_t w = 10 + Mix(4 * shape + 2) % 120, h = 10 + Mix(4 * shape + 3) % 90;
    const auto colour = static_cast<std::uint8_t>(2 + shape * 6);
    for (std::int32_t y = y0; y < std::min(y0 + h, kFrameHeight); ++y) {
      for (std::int32_t x = x0; x < std::min(x0 + w, kFrameWidth); ++x) {
        const bool edge = y == y0 || y == y0 + h - 1 || x == x0 || x == x0 + w - 1;
        p[static_cast<std::size_t>(y * kFrameWidth + x)] = edge ? 1 : colour;
      }
    }
  }
  return p;
}

// Noise over every colour, so background pixels are scattered and rare (1 in 256).
Pixels PhotoFrame() {
  Pixels p(kFrameSize);
  for (std::int32_t i = 0; i < kFrameSize; ++i) p[static_cast<std::size_t>(i)] = Mix(i) & 0xFF;
  return p;
}

// Colours 0 and 15 alternating: 153,600 runs of one pixel, the most a frame can hold.
Pixels AlternatingFrame() {
  Pixels p(kFrameSize);
  for (std::int32_t i = 0; i < kFrameSize; ++i) p[static_cast<std::size_t>(i)] = i % 2 ? 15 : 0;
  return p;
}

Pixels BackgroundFrame() {
  return Pixels(kFrameSize, 0);
}

struct Frame {
  const char* name;
  Pixels pixels;
};

std::vector<Frame>& Frames() {
  static std::vector<Frame> frames = {{"cartoon", CartoonFrame()},
                                      {"photo", PhotoFrame()},
                                      {"alternating", AlternatingFrame()},
                                      {"background", BackgroundFrame()}};
  return frames;
}

struct ScanResult {
  std::vector<std::int32_t> start, length;
  std::uint32_t count;
  std::int32_t last_length;
  Pixels frame;
  bool operator==(const ScanResult&) const = default;
};

ScanResult ScanWith(void (*scan)(), const Pixels& pixels) {
  std::memcpy(FrameBytes(), pixels.data(), kFrameSize);
  scan();
  const RunTable& t = Runs();
  return {std::vector<std::int32_t>(t.Start.begin(), t.Start.begin() + t.RunCount),
          std::vector<std::int32_t>(t.Len.begin(), t.Len.begin() + t.RunCount), t.RunCount,
          t.RunLength, Pixels(FrameBytes(), FrameBytes() + kFrameSize)};
}

// Each timed scan starts from the unpainted frame; putting it back is left out of the time.
void BM_Scan(benchmark::State& state, void (*scan)(), const Pixels* pixels) {
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(FrameBytes(), pixels->data(), kFrameSize);
    state.ResumeTiming();
    scan();
    benchmark::DoNotOptimize(FrameBytes()[0]);
  }
}

// As in an unattended run: standard input is /dev/null (so the listing's pauses do not wait)
// and the listing goes to /dev/null; the mask file goes to a scratch directory.
struct MaskTarget {
  std::string directory;
  std::string name;
  RunTable runs;
};

void BM_WriteMask(benchmark::State& state, const MaskTarget* target) {
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  const int saved_stdin = dup(STDIN_FILENO);
  dup2(null_fd, STDIN_FILENO);
  StandardOutput().Flush(kSiteBenchFlush);
  StandardOutput().Attach(null_fd);
  for (auto _ : state) {
    state.PauseTiming();
    if (target->name != "/dev/null") unlink(target->name.c_str());  // new, as in run-bench
    state.ResumeTiming();
    WriteMaskFile(target->name, "BENCH.GIF", target->runs, {}, no_display);
  }
  StandardOutput().Attach(STDOUT_FILENO);
  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);
  close(null_fd);
}

// Keeps every run's time per iteration in microseconds, beside the usual table.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so the summary lines stay plain in a file.
  CollectingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  std::map<std::string, double> micros;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      micros[run.benchmark_name()] = seconds * 1e6;
    }
  }
};

double PhotoDecodeMicros(const char* path) {
  bench::GifInMemory gif;
  std::string error;
  if (!bench::LoadGifFile(path, gif, error)) {
    std::fprintf(stderr, "scan-bench: %s: %s\n", path, error.c_str());
    return -1;
  }
  bench::ImageBuffer image(gif);
  double best = 1e30;
  for (int i = 0; i < 200; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!bench::DecodeWithOurs(gif, image)) return -1;
    best = std::min(
        best, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                  .count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("%s\n", maskgen::bench::ProcessorLine().c_str());
  benchmark::Initialize(&argc, argv);
  const char* photo = argc > 1 ? argv[1] : nullptr;
  ResetFrame();

  for (const Frame& frame : Frames()) {
    if (!(ScanWith(&ScanRuns, frame.pixels) == ScanWith(&ScanRunsByPixel, frame.pixels))) {
      std::fprintf(stderr, "scan-bench: the scans disagree on the %s frame\n", frame.name);
      return 1;
    }
    const std::string name = frame.name;
    benchmark::RegisterBenchmark(("word/" + name).c_str(), BM_Scan, &ScanRuns, &frame.pixels)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("pixel/" + name).c_str(), BM_Scan, &ScanRunsByPixel,
                                 &frame.pixels)
        ->Unit(benchmark::kMicrosecond);
  }

  std::string pattern = (std::filesystem::temp_directory_path() / "scan-bench-XXXXXX").string();
  char* const directory = mkdtemp(pattern.data());
  if (directory == nullptr) {
    std::perror("scan-bench: mkdtemp");
    return 1;
  }
  MaskTarget target{directory, std::string(directory) + "/BENCH.MSK", {}};
  ScanWith(&ScanRuns, Frames()[2].pixels);
  target.runs = Runs();
  if (target.runs.RunCount != 153600) {
    std::fprintf(stderr, "scan-bench: the alternating frame gave %u runs\n", target.runs.RunCount);
    return 1;
  }
  // The mask text to /dev/null (written in place: the text's own cost) and to a new file.
  MaskTarget to_null{directory, "/dev/null", target.runs};
  benchmark::RegisterBenchmark("write_mask/153600_runs/dev_null", BM_WriteMask, &to_null)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("write_mask/153600_runs/file", BM_WriteMask, &target)
      ->Unit(benchmark::kMicrosecond);

  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  unlink(target.name.c_str());
  rmdir(directory);

  double min_speedup = 1e30;
  for (const Frame& frame : Frames()) {
    const double word = reporter.micros["word/" + std::string(frame.name)];
    const double pixel = reporter.micros["pixel/" + std::string(frame.name)];
    if (word <= 0) continue;  // left out by a filter
    min_speedup = std::min(min_speedup, pixel / word);
    std::printf("scan\t%s\t%.1f\t%.1f\t%.1f\n", frame.name, word, pixel, pixel / word);
  }
  if (min_speedup < 1e30) std::printf("min_speedup %.1f\n", min_speedup);
  const double write = reporter.micros["write_mask/153600_runs/dev_null"];
  if (write > 0) std::printf("mask_write_us %.1f\n", write);
  const double write_file = reporter.micros["write_mask/153600_runs/file"];
  if (write_file > 0) std::printf("mask_write_to_file_us %.1f\n", write_file);
  if (photo != nullptr) {
    const double decode = PhotoDecodeMicros(photo);
    if (decode < 0) return 1;
    std::printf("photo_decode_us %.1f\n", decode);
    if (write > 0) std::printf("decode_over_write %.2f\n", decode / write);
  }
  return 0;
}
