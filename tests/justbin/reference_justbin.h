// A plain, slow model of how justbin reads lines and builds records, written straight from the
// record rules with no thought for speed: growing strings, one byte at a time. The unit tests
// and the fuzz target compare the fast line reader and record builder against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace justbin_reference {

struct Line {
  std::string text;          // the trimmed line, its first 255 bytes
  std::uint64_t length = 0;  // the trimmed length of the whole line
};

// Splits a source text into lines. CR, LF and CR LF each end a line (LF CR is two ends),
// Ctrl-Z ends the text, the end of the input ends the last line, and a text that ends with a
// line end has no empty line after it. Only trailing spaces are trimmed.
inline std::vector<Line> SplitLines(std::string_view bytes) {
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < bytes.size() && bytes[at] != '\x1A') {
    std::string whole;
    while (at < bytes.size() && bytes[at] != '\r' && bytes[at] != '\n' && bytes[at] != '\x1A') {
      whole += bytes[at++];
    }
    if (at < bytes.size() && bytes[at] == '\r') {
      ++at;
      if (at < bytes.size() && bytes[at] == '\n') ++at;
    } else if (at < bytes.size() && bytes[at] == '\n') {
      ++at;
    }
    while (!whole.empty() && whole.back() == ' ') whole.pop_back();
    Line line;
    line.length = whole.size();
    line.text = whole.substr(0, 255);
    lines.push_back(line);
  }
  return lines;
}

// The whole text of one trimmed line of at most `width` characters (a blank line is passed
// as it is read, empty), before it is cut to its record.
inline std::string RecordText(std::string line, unsigned width) {
  if (line.empty()) line = "  ";
  const long length = static_cast<long>(line.size());
  long spaces = 0;
  bool justify = true;
  for (char c : line) {
    if (c == ' ') ++spaces;
    if (c == '\xFD') justify = false;
  }

  std::string text;
  if (spaces > 0 && justify) {
    const long missing = static_cast<long>(width) - length;
    const long share = missing / spaces;  // truncated toward zero
    const long left_over = missing - share * spaces;
    std::vector<long> gap_widths(static_cast<std::size_t>(spaces), share + 1);
    if (left_over > 0) {
      for (long k = spaces - left_over; k < spaces; ++k) gap_widths[std::size_t(k)] = share + 2;
    }
    std::size_t gap = 0;
    for (char c : line) {
      if (c == ' ') {
        text.append(static_cast<std::size_t>(gap_widths[gap++]), ' ');
      } else if (c == '\t') {
        text.append(8, ' ');
      } else {
        text += c;
      }
    }
  } else {
    text = line;
    if (text.back() == '\xFD') text.pop_back();
  }
  return text;
}

// True when the record loses more of the text than spaces.
inline bool IsCut(const std::string& line, unsigned width) {
  const std::string text = RecordText(line, width);
  return text.size() > width + 1 && text.find_first_not_of(' ', width + 1) != std::string::npos;
}

// The record of the line: width + 1 bytes.
inline std::string BuildRecord(const std::string& line, unsigned width) {
  const std::string text = RecordText(line, width);
  std::string record(width + 1, '\0');
  for (std::size_t i = 0; i < record.size() && i < text.size(); ++i) record[i] = text[i];
  if (record.find_first_not_of(' ') >= width) {
    record.assign(width + 1, '\0');
    record[0] = ' ';
  }
  return record;
}

}  // namespace justbin_reference
