// What a line break is: CR LF, a lone CR or a lone LF, found the same way on either side of a
// 16-byte block edge.
#include "text/LineBreaks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "text/Printable.h"

namespace {

struct BreaksCase {
  std::string bytes;
  std::vector<std::pair<size_t, size_t>> breaks;  // (at, length) of each break, in order
};

void PrintTo(const BreaksCase& c, std::ostream* os) {
  *os << '"' << text::PrintableAscii(c.bytes) << '"';
}

std::vector<std::pair<size_t, size_t>> BreaksOf(std::string_view bytes) {
  std::vector<std::pair<size_t, size_t>> found;
  for (text::Break brk = text::NextBreak(bytes, 0); brk.found();
       brk = text::NextBreak(bytes, brk.end()))
    found.emplace_back(brk.at, brk.length);
  return found;
}

class NextBreakTest : public ::testing::TestWithParam<BreaksCase> {};

TEST_P(NextBreakTest, FindsEachBreakWithItsLength) {
  EXPECT_EQ(BreaksOf(GetParam().bytes), GetParam().breaks);
  EXPECT_EQ(text::HasBreak(GetParam().bytes), !GetParam().breaks.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, NextBreakTest,
    ::testing::Values(BreaksCase{"", {}}, BreaksCase{"no break", {}},
                      BreaksCase{"a\r\nb", {{1, 2}}}, BreaksCase{"a\rb", {{1, 1}}},
                      BreaksCase{"a\nb", {{1, 1}}},
                      BreaksCase{"\n\r", {{0, 1}, {1, 1}}},    // LF then CR: two breaks
                      BreaksCase{"\r\r\n", {{0, 1}, {1, 2}}},  // a lone CR, then CR LF
                      BreaksCase{"a\r", {{1, 1}}},             // a CR that ends the text
                      BreaksCase{"\r\n\r\n", {{0, 2}, {2, 2}}},
                      // Around the 16-byte blocks of the vector search.
                      BreaksCase{std::string(15, 'x') + "\r\n", {{15, 2}}},
                      BreaksCase{std::string(16, 'x') + "\r", {{16, 1}}},
                      BreaksCase{std::string(31, 'x') + "\n" + std::string(20, 'y') + "\r",
                                 {{31, 1}, {52, 1}}}));

TEST(HasBreakTest, AnEmptyViewHasNone) {
  EXPECT_FALSE(text::HasBreak(std::string_view()));  // no data at all, as for no marker
  EXPECT_TRUE(text::HasBreak("\r"));
  EXPECT_TRUE(text::HasBreak("\n"));
}

// The line of every byte, a break counted on the line it ends.
TEST(LineCounterTest, CountsEachKindOfBreakOnce) {
  const std::string bytes = "a\r\nb\rc\nd\n\re";
  const std::vector<long> lines = {1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6};
  text::LineCounter counter(bytes);
  for (size_t offset = 0; offset < bytes.size(); ++offset)
    EXPECT_EQ(counter.At(offset), lines[offset]) << "at " << offset;
  EXPECT_EQ(counter.At(bytes.size()), 6);
}

TEST(LineCounterTest, StartsAtTheLineGivenAndMayJumpAhead) {
  const std::string bytes = std::string(40, 'x') + "\n" + std::string(40, 'y') + "\r\nz";
  text::LineCounter counter(bytes, 10);
  EXPECT_EQ(counter.At(0), 10);
  EXPECT_EQ(counter.At(bytes.size() - 1), 12);  // two breaks passed in one call
  EXPECT_EQ(counter.At(bytes.size() - 1), 12);  // asked again, nothing more is counted
}

// Counted in blocks, the lines agree with a count from the text's start, byte by byte, for
// breaks at every place in and across a block, and for calls that jump ahead by any step.
TEST(LineCounterTest, AgreesWithACountFromTheStart) {
  const auto line_from_start = [](const std::string& s, size_t offset) {
    long line = 1;
    for (size_t i = 0; i < offset && i < s.size(); ++i) {
      if (s[i] == '\n' || (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n')))
        ++line;
    }
    return line;
  };
  std::mt19937 random(7);
  const char pieces[] = {'a', '\r', '\n', 'x', '\r'};
  for (int round = 0; round < 400; ++round) {
    std::string s(random() % 90, 'a');
    for (char& c : s)
      c = pieces[random() % sizeof pieces];
    const size_t step = 1 + random() % 20;
    text::LineCounter counter(s);
    for (size_t offset = random() % 3; offset <= s.size() + 1; offset += step)
      ASSERT_EQ(counter.At(offset), line_from_start(s, offset))
          << "at " << offset << " of " << testing::PrintToString(s);
  }
}

}  // namespace
