// Letter case beyond ASCII, and page encodings.
#include "text/CaseFold.h"

#include <gtest/gtest.h>

#include <string>

#include "text/Encoding.h"

namespace {

struct FoldCase {
  std::string a, b;
  bool same;
};

class FoldCaseTest : public ::testing::TestWithParam<FoldCase> {};

// Compares the two folded forms with each other, not with an expected text, so it fixes which
// names count as the same and leaves the folded form itself open.
TEST_P(FoldCaseTest, NamesDifferingOnlyInCaseFoldAlike) {
  const FoldCase& c = GetParam();
  EXPECT_EQ(text::FoldCase(c.a) == text::FoldCase(c.b), c.same) << c.a << " / " << c.b;
}

// "Straße" and "STRASSE" match only under full case folding, where one letter becomes two;
// lowercasing letter by letter would keep them apart.
INSTANTIATE_TEST_SUITE_P(
    Names, FoldCaseTest,
    ::testing::Values(FoldCase{"Index.HTM", "index.htm", true},
                      FoldCase{"Новости.htm", "новости.HTM", true},
                      FoldCase{"ΣΟΦΊΑ", "σοφία", true}, FoldCase{"Straße", "STRASSE", true},
                      FoldCase{"Ärger", "ärger", true},
                      // composed and decomposed forms are two names on disk
                      FoldCase{"\xc3\xa9", "e\xcc\x81", false},
                      // Windows-1251 bytes are not UTF-8: only ASCII letters fold
                      FoldCase{"\xcd\xee.HTM", "\xcd\xee.htm", true},
                      FoldCase{"\xcd\xee", "\xed\xee", false}, FoldCase{"a", "b", false}));

TEST(LowerNameTest, LowersAsciiOnlyUnlessAskedForUnicode) {
  // The flag alone decides here: the name is valid UTF-8 both times, yet with false the Cyrillic
  // capital stays and only ".HTM" is lowered.
  EXPECT_EQ(text::LowerName("Новости.HTM", false), "Новости.htm");
  EXPECT_EQ(text::LowerName("Новости.HTM", true), "новости.htm");
  EXPECT_EQ(text::LowerName("ÄÖÜ.Gif", true), "äöü.gif");
  // not UTF-8: the ASCII rule, every other byte kept
  EXPECT_EQ(text::LowerName("\xcd\xee.HTM", true), "\xcd\xee.htm");
}

struct Declared {
  std::string page, encoding;
};

class DeclaredEncodingTest : public ::testing::TestWithParam<Declared> {};

// The expected name is the canonical one, not the page's spelling: "cp1251" and "Windows-1251"
// both give "windows-1251". An empty result means that no usable encoding was declared.
TEST_P(DeclaredEncodingTest, FindsWhatAPageDeclares) {
  EXPECT_EQ(text::DeclaredEncoding(GetParam().page), GetParam().encoding) << GetParam().page;
}

// The UTF-16LE literal ends at its first NUL when it becomes a std::string, so that page is just
// FF FE 3C and the byte order mark decides. In the last case 1100 spaces come before the meta tag,
// and a declaration that far into the page is not found.
INSTANTIATE_TEST_SUITE_P(
    Pages, DeclaredEncodingTest,
    ::testing::Values(
        Declared{"<html><head><meta charset=\"windows-1251\">", "windows-1251"},
        Declared{"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Windows-1251\">",
                 "windows-1251"},
        Declared{"<meta charset=cp1251>", "windows-1251"},
        Declared{"<meta charset='ISO-8859-1'>", "windows-1252"},
        Declared{"<meta charset=\"utf8\">", "UTF-8"}, Declared{"\xEF\xBB\xBF<p>", "UTF-8"},
        Declared{"\xFF\xFE<\0p\0", "UTF-16LE"}, Declared{"<meta charset=\"koi8-r\">", "koi8-r"},
        // a page in bytes cannot really be UTF-16: read as UTF-8, as browsers do
        Declared{"<meta charset=\"utf-16\">", "UTF-8"},
        Declared{"<meta charset=\"no-such-thing\">", ""},
        Declared{"<meta charset=\"../../etc/x\">", ""}, Declared{"<p>no meta</p>", ""},
        Declared{std::string(1100, ' ') + "<meta charset=windows-1251>", ""}));

// One step falls away at a time: the caller's choice wins over the meta tag, an empty choice lets
// the tag decide, and with neither, bytes that are valid UTF-8 give UTF-8 and others windows-1252.
// The last sample is Cyrillic in windows-1251, so the guess does not look at the language.
TEST(PageEncodingTest, ChoiceThenDeclarationThenAGuess) {
  EXPECT_EQ(text::PageEncoding("<meta charset=cp1251>", "koi8-r"), "koi8-r");
  EXPECT_EQ(text::PageEncoding("<meta charset=cp1251>", ""), "windows-1251");
  EXPECT_EQ(text::PageEncoding("Новости", ""), "UTF-8");
  EXPECT_EQ(text::PageEncoding("\xcd\xee\xe2", ""), "windows-1252");
}

struct Sheet {
  std::string sheet, linking, encoding;
};

class SheetEncodingTest : public ::testing::TestWithParam<Sheet> {};

TEST_P(SheetEncodingTest, MarkThenCharsetRuleThenTheLinkingPageThenUtf8) {
  EXPECT_EQ(text::SheetEncoding(GetParam().sheet, GetParam().linking), GetParam().encoding)
      << GetParam().sheet;
}

// A rule that does not count is passed over, and the linking page's encoding decides:
// "no-such-thing" linked from a koi8-r page gives koi8-r. With no linking encoding either, as for
// the rule without its semicolon, the result is UTF-8. A "utf-16" rule does count, but as UTF-8,
// so it still wins over the linking page's windows-1251.
INSTANTIATE_TEST_SUITE_P(
    Sheets, SheetEncodingTest,
    ::testing::Values(Sheet{"@charset \"windows-1251\";\na{}", "koi8-r", "windows-1251"},
                      Sheet{"\xEF\xBB\xBF@charset \"windows-1251\";", "", "UTF-8"},
                      Sheet{"a { background: url(x.gif) }", "windows-1251", "windows-1251"},
                      Sheet{"a { background: url(x.gif) }", "", "UTF-8"},
                      // only the exact rule at the very start counts
                      Sheet{" @charset \"windows-1251\";", "", "UTF-8"},
                      Sheet{"@CHARSET \"windows-1251\";", "koi8-r", "koi8-r"},
                      Sheet{"@charset 'windows-1251';", "", "UTF-8"},
                      Sheet{"@charset \"no-such-thing\";", "koi8-r", "koi8-r"},
                      Sheet{"@charset \"windows-1251\"", "", "UTF-8"},
                      Sheet{"@charset \"utf-16\";", "windows-1251", "UTF-8"}));

TEST(ConversionTest, Windows1251RoundTrips) {
  // Each Cyrillic letter is one byte here and two in UTF-8, so the name takes 11 bytes in this
  // form and 18 in the other.
  const std::string cp1251 = "\xcd\xee\xe2\xee\xf1\xf2\xe8.htm";  // Новости.htm
  EXPECT_EQ(text::ToUtf8(cp1251, "windows-1251"), std::optional<std::string>("Новости.htm"));
  EXPECT_EQ(text::FromUtf8("Новости.htm", "windows-1251"), std::optional<std::string>(cp1251));
  EXPECT_EQ(text::ToUtf8("plain.htm", "windows-1251"), std::optional<std::string>("plain.htm"));
}

// A conversion fails as a whole, with nullopt and no substitute characters, whether the target
// lacks the character, the input is not well-formed UTF-8, or the byte is undefined in the source
// encoding.
TEST(ConversionTest, FailsWhereTheTextHasNoForm) {
  EXPECT_EQ(text::FromUtf8("日本.htm", "windows-1251"), std::nullopt);
  EXPECT_EQ(text::ToUtf8("\xcd\xee", "UTF-8"), std::nullopt);
  EXPECT_EQ(text::FromUtf8("\xcd\xee", "windows-1251"), std::nullopt);
  EXPECT_EQ(text::ToUtf8("\x98", "windows-1251"), std::nullopt);  // undefined in it
  EXPECT_EQ(text::CanonicalEncoding("no-such-thing"), "");
  // Spaces around the name and its letter case do not matter.
  EXPECT_EQ(text::CanonicalEncoding(" Windows-1251 "), "windows-1251");
}

}  // namespace
