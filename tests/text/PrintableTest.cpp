// Bytes and numbers as the commands print them.
#include "text/Printable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(GroupedTest, PutsACommaBetweenEachGroupOfThreeDigits) {
  struct Case {
    long long n;
    const char* text;
  };
  // The values sit on both sides of a group edge (999 and 1000), and a minus sign takes no part in
  // the grouping: -1234 gives "-1,234".
  for (const Case& c : std::vector<Case>{{0, "0"},
                                         {7, "7"},
                                         {999, "999"},
                                         {1000, "1,000"},
                                         {2000, "2,000"},
                                         {12345, "12,345"},
                                         {123456, "123,456"},
                                         {1234567, "1,234,567"},
                                         {-1234, "-1,234"}}) {
    EXPECT_EQ(text::Grouped(c.n), c.text) << c.n;
  }
}

TEST(PrintableTest, EscapesControlBytesOnly) {
  struct Case {
    std::string bytes;
    std::string printable;        // for the program's output
    std::string printable_ascii;  // for plain ASCII
  };
  // The two forms differ only for bytes above 0x7F: Printable keeps D0 9D, and even FF, which is
  // never valid in UTF-8, while PrintableAscii escapes all three. 0x7F counts as a control byte in
  // both. The NUL case passes its length, because a plain literal would give an empty string.
  for (const Case& c :
       {Case{"plain name.htm", "plain name.htm", "plain name.htm"},
        Case{"a\x1b]0;title\x07", "a\\x1b]0;title\\x07", "a\\x1b]0;title\\x07"},
        Case{"\r\n\t", "\\x0d\\x0a\\x09", "\\x0d\\x0a\\x09"}, Case{"\x7f~ ", "\\x7f~ ", "\\x7f~ "},
        Case{std::string("\0", 1), "\\x00", "\\x00"},
        Case{"\xd0\x9d\xff", "\xd0\x9d\xff", "\\xd0\\x9d\\xff"}}) {
    EXPECT_EQ(text::Printable(c.bytes), c.printable);
    EXPECT_EQ(text::PrintableAscii(c.bytes), c.printable_ascii);
  }
}

// The C1 controls (U+0080 to U+009F) act on a terminal as the C0 ones do: CSI (U+009B or a
// lone byte 0x9B) begins an escape sequence, OSC (U+009D) retitles the window. They are escaped
// as UTF-8 and as lone bytes; every other UTF-8 character, and every other byte, stays.
TEST(PrintableTest, EscapesTheC1ControlsAsUtf8AndAsLoneBytes) {
  struct Case {
    std::string bytes;
    std::string printable;
  };
  for (const Case& c : {
           Case{"a\xc2\x9b"
                "31mred",
                "a\\xc2\\x9b31mred"},                         // U+009B CSI
           Case{"\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},  // the first and the last
           Case{"\xc2\x9d"
                "0;title\x07",
                "\\xc2\\x9d0;title\\x07"},                        // OSC
           Case{"\xc2\xa0\xc2\xbf", "\xc2\xa0\xc2\xbf"},          // U+00A0, U+00BF: no controls
           Case{"\xd0\x9d\xe2\x80\x9b", "\xd0\x9d\xe2\x80\x9b"},  // 0x9B inside a character
           Case{"\x9b"
                "31m",
                "\\x9b31m"},                       // a lone 0x9B outside UTF-8
           Case{"\xcd\xee\x80", "\xcd\xee\\x80"},  // Windows-1251, then a lone 0x80
           Case{"\xc2", "\xc2"},                   // cut short: no control
       }) {
    EXPECT_EQ(text::Printable(c.bytes), c.printable) << text::PrintableAscii(c.bytes);
  }
}

}  // namespace
