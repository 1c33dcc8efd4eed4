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

}  // namespace
