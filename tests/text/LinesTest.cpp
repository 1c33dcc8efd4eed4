#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/Lines.h"
#include "text/Simd.h"

namespace {

using text::Lines;

std::vector<std::string> LinesOf(const Lines& s) {
  std::vector<std::string> out;
  for (int i = 0; i < s.Count(); ++i)
    out.emplace_back(s.Get(i));
  return out;
}

Lines FromText(std::string_view text) {
  Lines s;
  s.SetText(text);
  return s;
}

struct LoadCase {
  const char* name;
  std::string input;
  std::string text;  // the box's text after the load
  std::vector<std::string> lines;
};

void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

class LoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTest, TurnsEveryBreakIntoCrLfAndCountsLines) {
  const LoadCase& c = GetParam();
  Lines s = FromText(c.input);
  EXPECT_EQ(s.Text(), c.text);
  EXPECT_EQ(LinesOf(s), c.lines);

  Lines adopted;
  adopted.AdoptText(std::string(c.input));
  EXPECT_EQ(adopted.Text(), c.text);
  EXPECT_EQ(LinesOf(adopted), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, LoadTest,
    ::testing::Values(LoadCase{"Empty", "", "", {}},
                      LoadCase{"OneLineNoBreak", "abc", "abc", {"abc"}},
                      LoadCase{"FinalBreakIsNotALine", "abc\r\n", "abc\r\n", {"abc"}},
                      LoadCase{"OnlyABreak", "\n", "\r\n", {""}},
                      LoadCase{"LoneCr", "a\rb", "a\r\nb", {"a", "b"}},
                      LoadCase{"LoneLf", "a\nb\n", "a\r\nb\r\n", {"a", "b"}},
                      LoadCase{"Mixed", "a\r\nb\rc\nd", "a\r\nb\r\nc\r\nd", {"a", "b", "c", "d"}},
                      LoadCase{"LfThenCrIsTwoBreaks", "a\n\rb", "a\r\n\r\nb", {"a", "", "b"}},
                      LoadCase{"CrThenCrLf", "a\r\r\n", "a\r\n\r\n", {"a", ""}},
                      LoadCase{"OnlyCrs", "\r\r\r", "\r\n\r\n\r\n", {"", "", ""}},
                      LoadCase{"NulAndHighBytesKept",
                               std::string("\0\xff\xc0\n\xe9", 5),
                               std::string("\0\xff\xc0\r\n\xe9", 6),
                               {std::string("\0\xff\xc0", 3), "\xe9"}}),
    [](const auto& instance) { return instance.param.name; });

// A loaded text is taken over as it is only when every break is CR LF; the test for that goes
// 16 bytes at a time, so each kind of break is put at every position around the block edges.
TEST(LinesTest, AdoptTextAgreesWithSetTextWhereverABreakFalls) {
  for (const char* brk : {"\r\n", "\r", "\n", "\n\r", "\r\r\n", "\r\n\r"}) {
    for (size_t before = 0; before <= 40; ++before) {
      for (size_t after : {0, 1, 17}) {
        const std::string text = std::string(before, 'a') + brk + std::string(after, 'b');
        SCOPED_TRACE(testing::PrintToString(text));
        Lines adopted;
        adopted.AdoptText(std::string(text));
        const Lines set = FromText(text);
        EXPECT_EQ(adopted.Text(), set.Text());
        EXPECT_EQ(LinesOf(adopted), LinesOf(set));
      }
    }
  }
}

// Breaks are checked, counted and made CR LF in the loaded buffer itself, 32 or 64 bytes at a
// time, with AVX2 or SSE2, working back from the end. Random texts thick with CRs and LFs, of
// lengths around those block edges, are loaded with each, into a buffer with room for the
// growth and into one without, and must give what SetText (one forward pass) gives.
class BreakVectorTest : public ::testing::TestWithParam<text::SimdPath> {
 protected:
  void SetUp() override {
    if (!text::ForceSimdPath(GetParam()))
      GTEST_SKIP() << "this processor has no " << text::SimdPathName(GetParam()) << " path";
  }
  void TearDown() override { text::ForceSimdPath(text::BestSimdPath()); }
};

TEST_P(BreakVectorTest, InPlaceLoadAgreesWithSetText) {
  std::mt19937 random(77);
  const auto below = [&](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  // From mostly text to mostly breaks; "b" marks a CR LF, which is kept as it is.
  for (const std::string alphabet :
       {"aaaaaaaab", "ab\r\n", "\r\n", "aaab\n", "aab\r", "aaaaaaaa\n"}) {
    for (int n = 0; n < 400; ++n) {
      std::string text;
      for (size_t length = below(300); text.size() < length;) {
        const char c = alphabet[below(alphabet.size())];
        text += c == 'b' ? std::string("\r\n") : std::string(1, c);
      }
      SCOPED_TRACE(testing::PrintToString(text));
      const Lines set = FromText(text);
      Lines adopted;
      adopted.AdoptText(std::string(text));  // no room beyond the text
      EXPECT_EQ(adopted.Text(), set.Text());
      std::string roomy = text;
      roomy.reserve(2 * text.size() + 64);
      Lines swapped;
      swapped.SwapInText(roomy);
      EXPECT_EQ(swapped.Text(), set.Text());
      EXPECT_EQ(LinesOf(swapped), LinesOf(set));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, BreakVectorTest,
                         ::testing::Values(text::SimdPath::kAvx2, text::SimdPath::kSse2),
                         [](const auto& instance) {
                           return std::string(text::SimdPathName(instance.param));
                         });

// The scan changes a loaded text as a whole and cuts it at a byte; the lines asked for
// afterwards are those of the changed text.
TEST(LinesTest, LinesFollowChangesToTheWholeText) {
  Lines s;
  s.AdoptText("ab\r\ncd\r\nef");
  s.TextData()[1] = 'B';
  EXPECT_EQ(LinesOf(s), (std::vector<std::string>{"aB", "cd", "ef"}));
  s.ReplaceFrom(5, "\r\nX\r\n\r\nY\r\n");
  EXPECT_EQ(s.Text(), "aB\r\nc\r\nX\r\n\r\nY\r\n");
  EXPECT_EQ(LinesOf(s), (std::vector<std::string>{"aB", "c", "X", "", "Y"}));
  s.ReplaceFrom(0, "Z");
  s.Add("W");
  EXPECT_EQ(s.Text(), "Z\r\nW");
  EXPECT_EQ(s.Count(), 2);
}

TEST(LinesTest, DeletingTheLastLineOfATextWithoutFinalBreakLeavesTheBreakBeforeIt) {
  Lines s = FromText("a\r\nb");
  s.Delete(1);
  EXPECT_EQ(s.Text(), "a\r\n");
  EXPECT_EQ(s.Count(), 1);
  s.Add("c");
  EXPECT_EQ(s.Text(), "a\r\nc\r\n");
}

TEST(LinesTest, DeleteTakesTheLineWithItsBreak) {
  Lines s = FromText("a\r\nbb\r\nc");
  s.Delete(1);
  EXPECT_EQ(s.Text(), "a\r\nc");
  EXPECT_EQ(LinesOf(s), (std::vector<std::string>{"a", "c"}));
  s.Delete(0);
  s.Delete(0);
  EXPECT_EQ(s.Text(), "");
  EXPECT_EQ(s.Count(), 0);
}

TEST(LinesTest, DeleteFromDropsTheRestLikeRepeatedDeletes) {
  for (const char* text : {"a\r\nb\r\nc", "a\r\nb\r\nc\r\n"}) {
    Lines cut = FromText(text);
    Lines one_by_one = FromText(text);
    cut.DeleteFrom(1);
    while (one_by_one.Count() > 1)
      one_by_one.Delete(one_by_one.Count() - 1);
    EXPECT_EQ(cut.Text(), one_by_one.Text()) << text;
    EXPECT_EQ(cut.Text(), "a\r\n");
  }
}

TEST(LinesTest, AddFollowsTheFinalBreakRule) {
  struct Case {
    std::string before, line, after;
  };
  for (const Case& c : std::vector<Case>{{"", "x", "x\r\n"},
                                         {"", "", "\r\n"},
                                         {"a\r\n", "x", "a\r\nx\r\n"},
                                         {"a", "x", "a\r\nx"}}) {
    Lines s = FromText(c.before);
    int before = s.Count();
    s.Add(c.line);
    EXPECT_EQ(s.Text(), c.after) << "before: " << c.before;
    EXPECT_EQ(s.Count(), before + 1) << "before: " << c.before;
    EXPECT_EQ(s.Get(s.Count() - 1), c.line);
  }
  // An empty line after a text without a final break adds only the break, and an empty last
  // line after a final break is not counted.
  Lines s = FromText("a");
  s.Add("");
  EXPECT_EQ(s.Text(), "a\r\n");
  EXPECT_EQ(s.Count(), 1);
}

TEST(LinesTest, AddStringsAppendsEachLineInOrder) {
  Lines s = FromText("a");
  s.AddStrings(FromText("x\ny\n"));
  EXPECT_EQ(s.Text(), "a\r\nx\r\ny");
  Lines empty;
  s.AddStrings(empty);
  EXPECT_EQ(s.Text(), "a\r\nx\r\ny");
}

TEST(LinesTest, PutReplacesOnlyTheLineBytes) {
  Lines s = FromText("one\r\ntwo\r\nthree");
  s.Put(1, "TWO");
  EXPECT_EQ(s.Text(), "one\r\nTWO\r\nthree");
  s.Put(1, "a longer line");
  s.Put(0, "");
  EXPECT_EQ(s.Text(), "\r\na longer line\r\nthree");
  EXPECT_EQ(LinesOf(s), (std::vector<std::string>{"", "a longer line", "three"}));
  s.Put(2, "x\ny");
  EXPECT_EQ(LinesOf(s), (std::vector<std::string>{"", "a longer line", "x", "y"}));
  EXPECT_THROW(s.Put(4, "z"), std::out_of_range);
  EXPECT_THROW(s.Get(-1), std::out_of_range);
}

}  // namespace
