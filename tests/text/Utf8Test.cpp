// Well-formed UTF-8, and Latin-1 bytes as UTF-8 and back.
#include "text/Utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "text/Printable.h"

namespace {

struct Utf8Case {
  std::string bytes;
  bool valid;
};

// GoogleTest finds this overload through the argument's type and uses it to show the parameter;
// escaping keeps malformed bytes out of the test output.
void PrintTo(const Utf8Case& c, std::ostream* os) {
  *os << '"' << text::PrintableAscii(c.bytes) << '"';
}

class IsUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(IsUtf8Test, AcceptsOnlyWellFormedText) {
  EXPECT_EQ(text::IsValidUtf8(GetParam().bytes), GetParam().valid);
}

// Several cases sit right at a limit: F4 8F BF BF is U+10FFFF, the last code point, and F4 90 80
// 80 would be the one after it. C0 AF and E0 80 AF both spell "/" in more bytes than it needs, and
// ED A0 80 would be U+D800.
INSTANTIATE_TEST_SUITE_P(Values, IsUtf8Test,
                         ::testing::Values(Utf8Case{"", true}, Utf8Case{"plain", true},
                                           Utf8Case{std::string("a\0b", 3), true},
                                           Utf8Case{"\xd0\x9d", true},
                                           Utf8Case{"\xe2\x82\xac", true},
                                           Utf8Case{"\xf0\x9f\x98\x80", true},
                                           Utf8Case{"\xf4\x8f\xbf\xbf", true},
                                           Utf8Case{"\xcd\xee", false},          // Windows-1251
                                           Utf8Case{"\xd0", false},              // cut short
                                           Utf8Case{"\xe2\x82", false},          // cut short
                                           Utf8Case{"\xc0\xaf", false},          // overlong
                                           Utf8Case{"\xe0\x80\xaf", false},      // overlong
                                           Utf8Case{"\xed\xa0\x80", false},      // a surrogate
                                           Utf8Case{"\xf4\x90\x80\x80", false},  // above U+10FFFF
                                           Utf8Case{"\x80", false}, Utf8Case{"\xff", false}));

TEST(Utf8SequenceLengthTest, MeasuresTheSequenceAtAPlace) {
  // The sequences start at offsets 0, 1, 3 and 6, and the lone FF is at 10. A length of 0 means
  // that no sequence starts there, so a loop that steps by this length must handle 0 itself or it
  // would never move on.
  const std::string bytes = "a\xd0\x9d\xe2\x82\xac\xf0\x9f\x98\x80\xff";
  EXPECT_EQ(text::Utf8SequenceLength(bytes, 0), 1u);
  EXPECT_EQ(text::Utf8SequenceLength(bytes, 1), 2u);
  EXPECT_EQ(text::Utf8SequenceLength(bytes, 2), 0u);  // a continuation byte starts nothing
  EXPECT_EQ(text::Utf8SequenceLength(bytes, 3), 3u);
  EXPECT_EQ(text::Utf8SequenceLength(bytes, 6), 4u);
  EXPECT_EQ(text::Utf8SequenceLength(bytes, 10), 0u);
  EXPECT_EQ(text::Utf8SequenceLength(bytes, 11), 0u);  // the end
}

TEST(Latin1Test, EachByteIsTheCharacterOfItsValue) {
  // E9 becomes C3 A9: its top two bits go into the first byte (C0 + 3) and its low six into the
  // second (80 + 29). 80 becomes C2 80, the control character U+0080, and not the euro sign it is
  // in windows-1252.
  EXPECT_EQ(text::Latin1ToUtf8("a\xe9\xff\x80"), "a\xc3\xa9\xc3\xbf\xc2\x80");
  std::string all;
  for (int c = 0; c < 256; ++c)
    all += static_cast<char>(c);
  const std::string utf8 = text::Latin1ToUtf8(all);
  EXPECT_TRUE(text::IsValidUtf8(utf8));
  EXPECT_EQ(text::Utf8ToLatin1(utf8), all);
  std::string appended = "x";
  text::AppendLatin1AsUtf8(appended, "\xe9");
  EXPECT_EQ(appended, "x\xc3\xa9");
}

// The result can mix both forms: here the first two characters keep their UTF-8 bytes while C3 A9
// shrinks to a lone E9, so the whole is no longer valid UTF-8.
TEST(Latin1Test, CharactersAboveU00ffStayUtf8) {
  // U+0410 and the euro sign have no byte of their own.
  EXPECT_EQ(text::Utf8ToLatin1("\xd0\x90.gif \xe2\x82\xac \xc3\xa9"),
            "\xd0\x90.gif \xe2\x82\xac \xe9");
}

}  // namespace
