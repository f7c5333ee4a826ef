// The record builder: justification, the plain copy, TABs, the blank-record rule and the
// widest records, each against bytes written out by hand; then many random lines against the
// plain model in reference_justbin.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "justbin/justify.h"
#include "tests/justbin/reference_justbin.h"

namespace {

std::string Spaces(std::size_t n) {
  return std::string(n, ' ');
}
std::string Zeros(std::size_t n) {
  return std::string(n, '\0');
}
// Joins pieces of a record. (Chains of std::string operator+ set off a false -Wrestrict
// warning in g++ 12.)
std::string Cat(std::initializer_list<std::string_view> pieces) {
  std::string joined;
  for (std::string_view piece : pieces) joined.append(piece);
  return joined;
}

// Builds the record into a buffer with guard bytes behind it, and fails when any of them
// changed: nothing may be written past width + 1 bytes.
// `cut` receives what the builder says of the line: whether its TABs cost it more than spaces.
std::string Record(const std::string& line, unsigned width, bool* cut = nullptr) {
  constexpr std::size_t kGuard = 64;
  std::vector<char> buffer(width + 1 + kGuard, '\x55');
  const bool was_cut = justbin::BuildRecord(line, static_cast<std::uint8_t>(width), buffer.data());
  if (cut != nullptr) *cut = was_cut;
  for (std::size_t i = width + 1; i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], '\x55') << "written past the record at byte " << i;
  }
  return std::string(buffer.data(), width + 1);
}

struct Case {
  const char* name;
  std::string line;  // as the line reader hands it over: trimmed, a blank line as two spaces
  unsigned width;
  std::string want;
  bool want_cut = false;  // TABs push more than spaces out of the record
};

void ExpectRecords(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.want.size(), c.width + 1) << "the expected record has the wrong size";
    bool cut = !c.want_cut;
    EXPECT_EQ(Record(c.line, c.width, &cut), c.want);
    EXPECT_EQ(cut, c.want_cut);
  }
}

TEST(BuildRecord, Justification) {
  ExpectRecords({
      {"four words at 25: gaps of 3, 3 and 4", "one two three four", 25,
       Cat({"one", Spaces(3), "two", Spaces(3), "three", Spaces(4), "four", Zeros(1)})},
      {"the same line at its own length is unchanged", "one two three four", 18,
       Cat({"one two three four", Zeros(1)})},
      {"a run of two spaces is two gaps", "a  b", 8, Cat({"a", Spaces(6), "b", Zeros(1)})},
      {"leading spaces are widened, the extra one goes right", "  a b", 9,
       Cat({Spaces(4), "a", Spaces(3), "b", Zeros(1)})},
      {"the remainder goes to the rightmost gaps", "a b c d", 12,
       Cat({"a", Spaces(2), "b", Spaces(3), "c", Spaces(3), "d", Zeros(1)})},
      {"bytes other than space and TAB are copied", std::string("\x01\0x y", 5), 7,
       Cat({std::string("\x01\0x", 3), Spaces(3), "y", Zeros(1)})},
  });
}

TEST(BuildRecord, PlainCopyKeepsTheWholeLineButAFinalMark) {
  ExpectRecords({
      {"no space: all five letters stay", "Hello", 10, Cat({"Hello", Zeros(6)})},
      {"one letter stays, and the record is not blank", "x", 10, Cat({"x", Zeros(10)})},
      {"one letter at width 1", "x", 1, Cat({"x", Zeros(1)})},
      {"a final mark is left out", "hello world\xFD", 30, Cat({"hello world", Zeros(20)})},
      {"a mark inside is copied and the spaces are kept",
       "ab\xFD"
       "cd ef",
       12,
       Cat({"ab\xFD"
            "cd ef",
            Zeros(5)})},
      {"only the last of two final marks is left out", "ab\xFD\xFD", 4, Cat({"ab\xFD", Zeros(2)})},
      {"a TAB in a copied line stays 09h", "a\tb", 6, Cat({"a\tb", Zeros(4)})},
      {"a line that fills the width keeps its last byte", "abcdef", 6, Cat({"abcdef", Zeros(1)})},
  });
}

TEST(BuildRecord, TabsWriteEightSpacesAndTheTextIsCutToTheRecord) {
  ExpectRecords({
      {"a TAB b space c at 10: the first 11 bytes of a 17-byte text", "a\tb c", 10,
       Cat({"a", Spaces(8), "b", Spaces(1)}), true},
      {"a TAB late in the line is cut off, only spaces are lost", "ab cd\t", 6,
       Cat({"ab cd", Spaces(2)})},
      {"a trailing TAB counts in the length and widens the line", "a b\t", 5,
       Cat({"a", Spaces(2), "b", Spaces(2)})},
      {"leading TABs make a blank record", "\t\tx y", 10, Cat({" ", Zeros(10)}), true},
      {"TABs in a justified line at the widest width", Cat({std::string(30, '\t'), " x"}), 255,
       Cat({" ", Zeros(255)}), true},
      {"a word that ends on the record's last byte is whole", "\tabc \t", 10,
       Cat({Spaces(8), "abc"})},
      {"a word that straddles the record's end is cut", "\tabcd \t", 10, Cat({Spaces(8), "abc"}),
       true},
  });
}

TEST(BuildRecord, BlankRecordRule) {
  ExpectRecords({
      {"a blank line at 10", "  ", 10, Cat({" ", Zeros(10)})},
      {"a blank line at 1 stays two spaces, then one space", "  ", 1, Cat({" ", Zeros(1)})},
      {"a blank line at 2", "  ", 2, Cat({" ", Zeros(2)})},
      {"spaces then one letter at the last position are kept", Cat({Spaces(2), "x"}), 4,
       Cat({Spaces(3), "x", Zeros(1)})},
      {"a TAB and a gap push the only letter out of the width", "\t x", 8, Cat({" ", Zeros(8)}),
       true},
  });
}

// Widths 250 to 255 ask for records of 251 to 256 bytes: built whole, with the blank rule over
// all of the width.
TEST(BuildRecord, WidestWidths) {
  for (unsigned width = 250; width <= 255; ++width) {
    SCOPED_TRACE(width);
    EXPECT_EQ(Record("  ", width), Cat({" ", Zeros(width)}));
    EXPECT_EQ(Record("one two", width), Cat({"one", Spaces(width - 6), "two", Zeros(1)}));
    const std::string full = Cat({std::string(width - 2, 'a'), " b"});
    EXPECT_EQ(Record(full, width), Cat({full, Zeros(1)}));
    EXPECT_EQ(Record(std::string(width, 'z'), width), Cat({std::string(width, 'z'), Zeros(1)}));
    EXPECT_EQ(Record(Cat({Spaces(width - 1), "q"}), width),
              Cat({Spaces(width - 1), "q", Zeros(1)}));
    // Spaces over the whole width, the last letter pushed out by a TAB.
    EXPECT_EQ(Record(Cat({"\t", Spaces(width - 3), "q"}), width), Cat({" ", Zeros(width)}));
  }
}

// Random lines of every width against the plain model. The alphabet is small so that spaces,
// TABs, marks and zero bytes come often and in runs.
TEST(BuildRecord, MatchesThePlainModelOnRandomLines) {
  std::mt19937 dice(20240601);
  const char kAlphabet[] = {'a', 'b', ' ', ' ', ' ', '\t', '\xFD', '\0', 'Z'};
  int compared = 0;
  for (int round = 0; round < 40000; ++round) {
    const unsigned width = 1 + dice() % 255;
    std::string line(dice() % (width + 1), ' ');
    for (char& c : line) c = kAlphabet[dice() % sizeof kAlphabet];
    if (dice() % 4 == 0) line.assign(line.size(), kAlphabet[dice() % 3]);  // runs of one byte
    while (!line.empty() && line.back() == ' ') line.pop_back();
    const std::string want = justbin_reference::BuildRecord(line, width);
    bool cut = false;
    const std::string got = Record(line.empty() ? "  " : line, width, &cut);
    if (got != want || cut != justbin_reference::IsCut(line, width)) {
      ADD_FAILURE() << "width " << width << ", line of " << line.size()
                    << " bytes: " << ::testing::PrintToString(line);
      break;
    }
    ++compared;
  }
  EXPECT_EQ(compared, 40000);
}

}  // namespace
