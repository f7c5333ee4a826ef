// Writes the benchmark's source text to standard output: about SIZE megabytes (default 200)
// of CR LF lines of 20 to 200 characters made of words of 1 to 12 letters, with a TAB in
// about one line in ten and a blank line in about one in twenty. The same size always gives
// the same text.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "justbin/write_whole.h"

namespace {

// A small fixed generator, so the text is the same on every machine and every run.
class Dice {
 public:
  std::uint32_t Roll(std::uint32_t sides) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ % sides);
  }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

void AppendLine(Dice& dice, std::string& out) {
  if (dice.Roll(20) == 0) {
    out += "\r\n";
    return;
  }
  const std::size_t length = 20 + dice.Roll(181);
  const bool with_tab = dice.Roll(10) == 0;
  const std::size_t start = out.size();
  while (out.size() - start < length) {
    if (out.size() > start) out += (with_tab && dice.Roll(8) == 0) ? '\t' : ' ';
    const std::size_t word = 1 + dice.Roll(12);
    for (std::size_t i = 0; i < word; ++i) out += static_cast<char>('a' + dice.Roll(26));
  }
  out.resize(start + length);
  if (out.back() == ' ' || out.back() == '\t') out.back() = 'z';
  out += "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200;
  const std::uint64_t total = static_cast<std::uint64_t>(megabytes > 0 ? megabytes : 1) << 20;
  Dice dice;
  std::string chunk;
  std::uint64_t written = 0;
  while (written < total) {
    chunk.clear();
    while (chunk.size() < (1u << 20)) AppendLine(dice, chunk);
    if (justbin::WriteWhole(STDOUT_FILENO, chunk.data(), chunk.size(),
                            justbin::OnInterrupt::WriteAgain)
            .error != 0) {
      return 1;
    }
    written += chunk.size();
  }
  return 0;
}
