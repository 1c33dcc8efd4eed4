// ASCII case: only A to Z and a to z have a case; every other byte is itself in any case.
#include "text/Ascii.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include <string>

namespace {

TEST(AsciiTest, LowersOnlyAToZ) {
  EXPECT_EQ(text::LowerCase("AZaz@[`{09"), "azaz@[`{09");
  // Windows-1251 and UTF-8 Cyrillic capitals stay as they are.
  EXPECT_EQ(text::LowerCase("\xc0\xc1\xd0\x90"), "\xc0\xc1\xd0\x90");
  EXPECT_EQ(text::LowerChar('Q'), 'q');
  EXPECT_EQ(text::LowerChar('\xc0'), '\xc0');
}

TEST(AsciiTest, TellsLettersAndHtmlWhiteSpace) {
  for (char c : std::string("azAZ"))
    EXPECT_TRUE(text::IsAlpha(c)) << c;
  for (char c : std::string("@[`{09\xc0"))
    EXPECT_FALSE(text::IsAlpha(c)) << c;
  for (char c : std::string(" \t\n\r\f"))
    EXPECT_TRUE(text::IsSpace(c)) << int(c);
  for (char c : std::string("\v\0x\xa0", 4))  // no vertical tab, no NUL, no no-break space
    EXPECT_FALSE(text::IsSpace(c)) << int(c);
}

struct CompareCase {
  std::string text;
  size_t at;
  std::string lower;
  bool starts;
};

class StartsIgnoringCaseTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(StartsIgnoringCaseTest, ComparesInAnyLetterCase) {
  const CompareCase& c = GetParam();
  EXPECT_EQ(text::StartsIgnoringCase(c.text, c.at, c.lower), c.starts);
}

TEST(EqualsIgnoringCaseTest, AsksForTheWholeText) {
  EXPECT_TRUE(text::EqualsIgnoringCase("ReFresh", "refresh"));
  EXPECT_FALSE(text::EqualsIgnoringCase("refreshed", "refresh"));
  EXPECT_FALSE(text::EqualsIgnoringCase("refres", "refresh"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartsIgnoringCaseTest,
    ::testing::Values(CompareCase{"</BODY>", 0, "</body>", true},
                      CompareCase{"x</Body>y", 1, "</body>", true},
                      CompareCase{"</body", 0, "</body>", false},  // the text ends first
                      CompareCase{"</bodx>", 0, "</body>", false},
                      CompareCase{"abc", 3, "", true},        // nothing at the end
                      CompareCase{"abc", 4, "", false},       // past the end
                      CompareCase{"\xc0", 0, "\xe0", false},  // no case beyond ASCII
                      CompareCase{"FILE:", 0, "file:", true}));

}  // namespace

namespace {

// The search compared with the plain one it stands in for, over places where the first byte
// comes in both cases, near misses, both ends, and bytes above 0x7F (never letters).
TEST(FindIgnoringCaseTest, FindsWhatACaseBlindSearchFinds) {
  struct Case {
    std::string_view text, lower;
    size_t want;
  };
  constexpr size_t npos = std::string_view::npos;
  const Case cases[] = {
      {"", "a", npos},
      {"a", "ab", npos},
      {"<!--COUNTER-->", "<!--counter-->", 0},
      {"xx<!--Count <!--counter-->", "<!--counter-->", 12},
      {"Bb bB", "bb", 0},
      {"abAB", "ab", 0},
      {"aAAb", "ab", 2},
      {"xxxxAB", "ab", 4},
      {"xxxxA", "ab", npos},
      {"\xC3\x80\xC3\xA0", "\xC3\xA0", 2},
      {"@[`{", "@[", 0},
      {"`{", "@[", npos},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.lower));
    EXPECT_EQ(text::FindIgnoringCase(c.text, c.lower), c.want);
    const auto plain = std::search(c.text.begin(), c.text.end(), c.lower.begin(), c.lower.end(),
                                   [](char a, char b) { return text::LowerChar(a) == b; });
    EXPECT_EQ(plain == c.text.end() ? npos : static_cast<size_t>(plain - c.text.begin()), c.want);
  }
}

}  // namespace
