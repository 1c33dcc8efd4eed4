// Which encoding a page is in, which encodings can be read byte for byte, and the conversions.
#include "text/Encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;
using namespace std::string_literals;

// The declared name is compared exactly, so a name from a meta tag must come back in lowercase,
// while one from a byte order mark comes in capitals.
TEST(EncodingTest, AByteOrderMarkDecidesAndAPageCannotDeclareItselfWideInAscii) {
  struct Case {
    std::string_view page;
    std::string declared;
  };
  // The UTF-32LE mark begins with the two bytes of the UTF-16LE mark, so the longer one has to be
  // tried first. The sv suffix keeps the NUL bytes, at which a plain literal would end.
  for (const Case& c : {
           Case{"\xEF\xBB\xBF<p>", "UTF-8"},
           Case{"\xFF\xFE<\0"sv, "UTF-16LE"},
           Case{"\xFE\xFF\0<"sv, "UTF-16BE"},
           Case{"\xFF\xFE\0\0<\0\0\0"sv, "UTF-32LE"},
           Case{"\0\0\xFE\xFF\0\0\0<"sv, "UTF-32BE"},
           Case{"<meta charset=utf-16>", "UTF-8"},
           Case{"<meta charset=utf-32>", "UTF-8"},
           Case{"<meta charset=\"ISO-2022-JP\">", "iso-2022-jp"},
       }) {
    EXPECT_EQ(text::DeclaredEncoding(c.page), c.declared) << c.declared;
  }
}

TEST(EncodingTest, OnlyEncodingsWhoseAsciiBytesAreAsciiReadByteForByte) {
  for (const char* bytes : {"UTF-8", "windows-1252", "windows-1251", "koi8-r", "shift_jis",
                            "euc-jp", "gb18030", "big5"})
    EXPECT_TRUE(text::ReadsByteForByte(bytes)) << bytes;
  // Names come in either letter case and as aliases, such as csISO2022JP, and must be refused all
  // the same.
  for (const char* whole : {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE", "utf-16", "ucs-2",
                            "iso-2022-jp", "ISO-2022-KR", "csISO2022JP", "utf-7", "hz-gb-2312"})
    EXPECT_FALSE(text::ReadsByteForByte(whole)) << whole;
}

// A value of ASCII bytes is not ASCII text in a shifting encoding: "\x1b$B%\"\x1b(B" is "ア".
TEST(EncodingTest, AsciiBytesOfAShiftingEncodingAreDecoded) {
  // ESC $ B shifts to two-byte characters and ESC ( B back to ASCII, so the bytes %" between them
  // are one character. Passing input through because all its bytes are below 0x80 would give the
  // wrong name.
  EXPECT_EQ(text::ToUtf8("\x1b$B%\"\x1b(B.htm", "iso-2022-jp"),
            std::optional<std::string>("ア.htm"));
  EXPECT_EQ(text::ToUtf8("plain.htm", "iso-2022-jp"), std::optional<std::string>("plain.htm"));
  EXPECT_EQ(text::ToUtf8("plain.htm", "windows-1251"), std::optional<std::string>("plain.htm"));
  // One letter becomes four bytes, low byte first; the s suffix keeps the three NULs in the
  // expected string.
  EXPECT_EQ(text::FromUtf8("a", "UTF-32LE"), std::optional<std::string>("a\0\0\0"s));
}

TEST(EncodingTest, AWholePageBecomesUtf8WithItsLineBreaks) {
  struct Case {
    std::string_view bytes;
    std::string encoding;
    std::optional<std::string> utf8;
  };
  // A byte order mark is converted like any other character, and CR LF and LF each stay as they
  // were. Input that cannot be decoded whole gives nullopt and no partial text: "h\0i" has three
  // bytes where UTF-16 needs pairs, and the unit 0xD800 is followed by an h, not by a low
  // surrogate.
  for (const Case& c : {
           Case{"\xFF\xFEh\0\r\0\n\0i\0"sv, "UTF-16LE", "\xEF\xBB\xBFh\r\ni"},
           Case{"\0\0\0h\0\0\0\n"sv, "UTF-32BE", "h\n"},
           Case{"<p>\x1b$B%\"\x1b(B</p>\n"sv, "iso-2022-jp", "<p>ア</p>\n"},
           Case{"h\0i"sv, "UTF-16LE", std::nullopt},         // cut short
           Case{"\x00\xD8h\0"sv, "UTF-16LE", std::nullopt},  // a lone surrogate
       }) {
    EXPECT_EQ(text::PageAsUtf8(c.bytes, c.encoding), c.utf8) << c.encoding;
  }
}

}  // namespace
