// Feeds arbitrary bytes to the reader of compiled terminal descriptions, as a file in the
// terminal database might hold them. On every input: the reader looks at no byte past the
// input (the sanitizers watch it), gives nothing or a description, and a description's
// colours are never negative; the same bytes with more behind them read the same, since only
// the sections up to the string table count.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "maskgen/screen/terminal_type.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact copy, so that a read past its end is one past the heap block.
  const std::vector<unsigned char> bytes(data, data + size);
  const auto read = maskgen::ReadTerminalDescription(bytes.data(), bytes.size());
  if (read && read->colours < 0) std::abort();

  std::vector<unsigned char> longer = bytes;
  longer.resize(size + 64, 0xff);
  const auto read_longer = maskgen::ReadTerminalDescription(longer.data(), longer.size());
  if (read && !(read_longer && *read_longer == *read)) std::abort();
  return 0;
}
