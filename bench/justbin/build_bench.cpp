// The record builder on its own: converts SOURCE, held whole in memory, in pieces of 512 KB at
// width 200, as a builder thread does, into one room of records, PASSES times (default 15), and
// prints the fastest pass: its time, per line and per megabyte of text. No file is written, so
// the figure is the building alone, which on a machine of two processors sets the pace.
//   build_bench SOURCE [PASSES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "justbin/convert_line.h"
#include "justbin/memory_block.h"
#include "justbin/piece_convert.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: build_bench SOURCE [PASSES]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t size = text.size();
  text.append(justbin::kReadableMargin, 'x');  // the margin a piece has behind it
  const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  std::vector<char> room(justbin::kPieceRecordsSize + justbin::kWritableMargin);
  const auto cuts = justbin::TakeObject<justbin::CutMarks>();
  if (cuts == nullptr) return 1;

  double best = 1e9;
  std::size_t lines = 0;
  for (int pass = 0; pass < passes; ++pass) {
    lines = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < size;) {
      // Up to the last line end in the piece, as the reader hands pieces over; a CR LF is not
      // parted.
      const auto ends_line = [&](std::size_t end) {
        return text[end - 1] == '\n' || (text[end - 1] == '\r' && text[end] != '\n');
      };
      std::size_t end = std::min(size, at + justbin::kPieceTextSize);
      while (end < size && end > at && !ends_line(end)) --end;
      if (end == at) end = std::min(size, at + justbin::kPieceTextSize);
      std::string_view rest(text.data() + at, end - at);
      while (!rest.empty()) {
        const justbin::PieceResult built = justbin::ConvertPiece(
            rest, 200, room.data(), justbin::kPieceRecordsSize, *cuts, {true, true});
        lines += built.records;
        if (built.outcome != justbin::LineOutcome::RecordWritten) return 1;
        rest = built.rest;
      }
      at = end;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  std::printf("%zu bytes, %zu lines: %.2f ms a pass, %.1f ns a line, %.0f MB/s (best of %d)\n",
              size, lines, best * 1e3, best * 1e9 / static_cast<double>(lines),
              static_cast<double>(size) / best / 1e6, passes);
  return 0;
}
