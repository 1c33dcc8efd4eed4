#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "TempDir.h"
#include "text/Simd.h"
#include "vcl/core/Classes.h"

namespace {

using vcl::TStrings;

std::vector<std::string> Lines(const TStrings& s) {
  std::vector<std::string> out;
  for (int i = 0; i < s.Count(); ++i)
    out.emplace_back(s.Get(i));
  return out;
}

TStrings FromText(std::string_view text) {
  TStrings s;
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
  TStrings s = FromText(c.input);
  EXPECT_EQ(s.Text(), c.text);
  EXPECT_EQ(Lines(s), c.lines);

  TStrings adopted;
  adopted.AdoptText(std::string(c.input));
  EXPECT_EQ(adopted.Text(), c.text);
  EXPECT_EQ(Lines(adopted), c.lines);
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
    [](const auto& info) { return info.param.name; });

// A loaded text is taken over as it is only when every break is CR LF; the test for that goes
// 16 bytes at a time, so each kind of break is put at every position around the block edges.
TEST(TStringsTest, AdoptTextAgreesWithSetTextWhereverABreakFalls) {
  for (const char* brk : {"\r\n", "\r", "\n", "\n\r", "\r\r\n", "\r\n\r"}) {
    for (size_t before = 0; before <= 40; ++before) {
      for (size_t after : {0, 1, 17}) {
        const std::string text = std::string(before, 'a') + brk + std::string(after, 'b');
        SCOPED_TRACE(testing::PrintToString(text));
        TStrings adopted;
        adopted.AdoptText(std::string(text));
        const TStrings set = FromText(text);
        EXPECT_EQ(adopted.Text(), set.Text());
        EXPECT_EQ(Lines(adopted), Lines(set));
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
      const TStrings set = FromText(text);
      TStrings adopted;
      adopted.AdoptText(std::string(text));  // no room beyond the text
      EXPECT_EQ(adopted.Text(), set.Text());
      std::string roomy = text;
      roomy.reserve(2 * text.size() + 64);
      TStrings swapped;
      swapped.SwapInText(roomy);
      EXPECT_EQ(swapped.Text(), set.Text());
      EXPECT_EQ(Lines(swapped), Lines(set));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, BreakVectorTest,
                         ::testing::Values(text::SimdPath::kAvx2, text::SimdPath::kSse2),
                         [](const auto& info) {
                           return std::string(text::SimdPathName(info.param));
                         });

// The scan changes a loaded text as a whole and cuts it at a byte; the lines asked for
// afterwards are those of the changed text.
TEST(TStringsTest, LinesFollowChangesToTheWholeText) {
  TStrings s;
  s.AdoptText("ab\r\ncd\r\nef");
  s.TextData()[1] = 'B';
  EXPECT_EQ(Lines(s), (std::vector<std::string>{"aB", "cd", "ef"}));
  s.ReplaceFrom(5, "\r\nX\r\n\r\nY\r\n");
  EXPECT_EQ(s.Text(), "aB\r\nc\r\nX\r\n\r\nY\r\n");
  EXPECT_EQ(Lines(s), (std::vector<std::string>{"aB", "c", "X", "", "Y"}));
  s.ReplaceFrom(0, "Z");
  s.Add("W");
  EXPECT_EQ(s.Text(), "Z\r\nW");
  EXPECT_EQ(s.Count(), 2);
}

TEST(TStringsTest, DeletingTheLastLineOfATextWithoutFinalBreakLeavesTheBreakBeforeIt) {
  TStrings s = FromText("a\r\nb");
  s.Delete(1);
  EXPECT_EQ(s.Text(), "a\r\n");
  EXPECT_EQ(s.Count(), 1);
  s.Add("c");
  EXPECT_EQ(s.Text(), "a\r\nc\r\n");
}

TEST(TStringsTest, DeleteTakesTheLineWithItsBreak) {
  TStrings s = FromText("a\r\nbb\r\nc");
  s.Delete(1);
  EXPECT_EQ(s.Text(), "a\r\nc");
  EXPECT_EQ(Lines(s), (std::vector<std::string>{"a", "c"}));
  s.Delete(0);
  s.Delete(0);
  EXPECT_EQ(s.Text(), "");
  EXPECT_EQ(s.Count(), 0);
}

TEST(TStringsTest, DeleteFromDropsTheRestLikeRepeatedDeletes) {
  for (const char* text : {"a\r\nb\r\nc", "a\r\nb\r\nc\r\n"}) {
    TStrings cut = FromText(text);
    TStrings one_by_one = FromText(text);
    cut.DeleteFrom(1);
    while (one_by_one.Count() > 1)
      one_by_one.Delete(one_by_one.Count() - 1);
    EXPECT_EQ(cut.Text(), one_by_one.Text()) << text;
    EXPECT_EQ(cut.Text(), "a\r\n");
  }
}

TEST(TStringsTest, AddFollowsTheFinalBreakRule) {
  struct Case {
    std::string before, line, after;
  };
  for (const Case& c : std::vector<Case>{{"", "x", "x\r\n"},
                                         {"", "", "\r\n"},
                                         {"a\r\n", "x", "a\r\nx\r\n"},
                                         {"a", "x", "a\r\nx"}}) {
    TStrings s = FromText(c.before);
    int before = s.Count();
    s.Add(c.line);
    EXPECT_EQ(s.Text(), c.after) << "before: " << c.before;
    EXPECT_EQ(s.Count(), before + 1) << "before: " << c.before;
    EXPECT_EQ(s.Get(s.Count() - 1), c.line);
  }
  // An empty line after a text without a final break adds only the break, and an empty last
  // line after a final break is not counted.
  TStrings s = FromText("a");
  s.Add("");
  EXPECT_EQ(s.Text(), "a\r\n");
  EXPECT_EQ(s.Count(), 1);
}

TEST(TStringsTest, AddStringsAppendsEachLineInOrder) {
  TStrings s = FromText("a");
  s.AddStrings(FromText("x\ny\n"));
  EXPECT_EQ(s.Text(), "a\r\nx\r\ny");
  TStrings empty;
  s.AddStrings(empty);
  EXPECT_EQ(s.Text(), "a\r\nx\r\ny");
}

TEST(TStringsTest, PutReplacesOnlyTheLineBytes) {
  TStrings s = FromText("one\r\ntwo\r\nthree");
  s.Put(1, "TWO");
  EXPECT_EQ(s.Text(), "one\r\nTWO\r\nthree");
  s.Put(1, "a longer line");
  s.Put(0, "");
  EXPECT_EQ(s.Text(), "\r\na longer line\r\nthree");
  EXPECT_EQ(Lines(s), (std::vector<std::string>{"", "a longer line", "three"}));
  s.Put(2, "x\ny");
  EXPECT_EQ(Lines(s), (std::vector<std::string>{"", "a longer line", "x", "y"}));
  EXPECT_THROW(s.Put(4, "z"), std::out_of_range);
  EXPECT_THROW(s.Get(-1), std::out_of_range);
}

TEST(TStringsTest, SaveWritesTheTextByteForByteAndLoadReadsItBack) {
  testing_support::TempDir dir;
  const std::string bytes("head\r\n\xcf\xf0\xe8\0x\rtail", 16);
  TStrings s = FromText(bytes);
  s.SaveToFile(dir / "page.htm");
  EXPECT_EQ(testing_support::ReadFile(dir / "page.htm"), s.Text());

  TStrings loaded;
  loaded.Add("stale");
  loaded.LoadFromFile(dir / "page.htm");
  EXPECT_EQ(loaded.Text(), s.Text());
  EXPECT_EQ(loaded.Count(), 3);
}

TEST(TStringsTest, LoadOfAMissingFileRaisesCannotOpenAndKeepsTheText) {
  testing_support::TempDir dir;
  TStrings s = FromText("kept");
  try {
    s.LoadFromFile(dir / "missing.htm");
    FAIL() << "no error";
  } catch (const vcl::EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + (dir / "missing.htm"));
    EXPECT_EQ(e.Reason(), "No such file or directory");
  }
  EXPECT_EQ(s.Text(), "kept");
}

// The texts a failure of the platform layer shows, by what was being done: the path and the
// detail after it, and the reason after a colon (none when there is no reason).
TEST(FileErrorTextTest, EachOperationHasItsDelphiStyleMessage) {
  using platform::Op;
  struct Case {
    platform::Error error;
    const char* message;
    const char* line;
  };
  const Case cases[] = {
      {{Op::kOpen, "a.htm", ENOENT, {}, {}},
       "Cannot open file a.htm",
       "Cannot open file a.htm: No such file or directory"},
      {{Op::kOpen, "a.htm", 0, "ambiguous letter case", ": several files match it"},
       "Cannot open file a.htm: several files match it",
       "Cannot open file a.htm: several files match it: ambiguous letter case"},
      {{Op::kCreate, "b.htm", EISDIR, {}, {}},
       "Cannot create file b.htm",
       "Cannot create file b.htm: Is a directory"},
      {{Op::kWrite, "c.htm", ENOSPC, {}, {}},
       "Stream write error",
       "Stream write error: No space left on device"},
      {{Op::kRename, "d.htm", 0, {}, " to e.htm"},
       "cannot rename d.htm to e.htm",
       "cannot rename d.htm to e.htm"},
      {{Op::kRelink, "l", EACCES, {}, {}},
       "cannot re-point the link l",
       "cannot re-point the link l: Permission denied"},
      {{Op::kRemove, "f.htm", 0, "it is gone", {}},
       "cannot remove f.htm",
       "cannot remove f.htm: it is gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(vcl::MessageOf(c.error), c.message);
    EXPECT_EQ(vcl::Describe(c.error), c.line);
  }
}

// The exception raised for a failure carries the same message and reason, in the class the
// operation calls for.
TEST(FileErrorTextTest, TheRaisedErrorSaysWhatDescribeSays) {
  const platform::Error full{platform::Op::kWrite, "p.htm", ENOSPC, {}, {}};
  try {
    vcl::RaiseFileError(full);
    FAIL() << "nothing raised";
  } catch (const vcl::EWriteError& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
    EXPECT_EQ(e.Reason(), "No space left on device");
    EXPECT_EQ(e.Describe(), vcl::Describe(full));
  }
  const platform::Error missing{platform::Op::kOpen, "q.htm", 0, {}, {}};
  EXPECT_THROW(vcl::RaiseFileError(missing), vcl::EFOpenError);
  EXPECT_EQ(vcl::Describe(missing), "Cannot open file q.htm");
}

TEST(LinesOfTest, EachLineAStringOfItsOwnWithoutItsBreak) {
  EXPECT_EQ(vcl::LinesOf(FromText("a\r\n\r\nb\nc")), (std::vector<std::string>{"a", "", "b", "c"}));
  EXPECT_EQ(vcl::LinesOf(FromText("")), std::vector<std::string>{});
}

}  // namespace
