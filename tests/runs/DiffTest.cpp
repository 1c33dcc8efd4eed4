// The unified diff that `replace --dry-run --diff` prints: hunks as diff -u writes them, the
// note for a change of line breaks alone, and what a terminal gets.
#include "runs/Diff.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A count beyond any page here, so every line is compared with the line of the same index on the
// other side and none belongs to a replaced tail.
constexpr size_t kAllPaired = std::numeric_limits<size_t>::max();

// Gives both sides the same name and returns the whole output as text, so that tests compare it
// byte for byte.
std::string Diff(std::string_view before, std::string_view after, size_t paired,
                 runs::DiffStyle style = {}) {
  std::ostringstream out;
  runs::WriteDiff(out, {"p.html", "p.html", before, after, paired}, style);
  return out.str();
}

struct Case {
  const char* name;
  std::string before, after;
  // How many leading lines of the two texts match one to one; what follows on either side is
  // treated as the replaced tail.
  size_t paired;
  std::string expected;
  // The last two fields have defaults, so a case names them only when it departs from three lines
  // of context and the reading form.
  int context = 3;
  bool exact = false;
};

class WriteDiffTest : public ::testing::TestWithParam<Case> {};

TEST_P(WriteDiffTest, WritesTheHunksDiffWould) {
  const Case& c = GetParam();
  EXPECT_EQ(Diff(c.before, c.after, c.paired, {.context = c.context, .exact = c.exact}),
            c.expected);
}

const std::string kHeader = "--- p.html\n+++ p.html\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteDiffTest,
    ::testing::Values(
        Case{"Identical", "a\nb\n", "a\nb\n", kAllPaired, ""},
        Case{"OnePairedLine", "a\nB\nc\n", "a\nb\nc\n", kAllPaired,
             kHeader + "@@ -1,3 +1,3 @@\n a\n-B\n+b\n c\n"},
        // Lines before the cut pair one to one; the tail is one replaced hunk.
        Case{"TailReplaced", "1\n2\n3\n4\n5\n<!--m-->\nold\n</body>\n",
             "1\n2\n3\n4\n5\n\nnew\n</body>\n", 5,
             kHeader +
                 "@@ -3,6 +3,6 @@\n 3\n 4\n 5\n-<!--m-->\n-old\n-</body>\n+\n+new\n+</body>\n"},
        Case{
            "ChangesFarApartMakeTwoHunks", "A\n2\n3\n4\n5\n6\n7\n8\nI\n",
            "a\n2\n3\n4\n5\n6\n7\n8\ni\n", kAllPaired,
            kHeader + "@@ -1,4 +1,4 @@\n-A\n+a\n 2\n 3\n 4\n@@ -6,4 +6,4 @@\n 6\n 7\n 8\n-I\n+i\n"},
        Case{"ChangesSixApartShareAHunk", "A\n2\n3\n4\n5\n6\n7\nH\n", "a\n2\n3\n4\n5\n6\n7\nh\n",
             kAllPaired, kHeader + "@@ -1,8 +1,8 @@\n-A\n+a\n 2\n 3\n 4\n 5\n 6\n 7\n-H\n+h\n"},
        Case{"AdjacentChangesGroupRemovalsFirst", "A\nB\nc\n", "a\nb\nc\n", kAllPaired,
             kHeader + "@@ -1,3 +1,3 @@\n-A\n-B\n+a\n+b\n c\n"},
        Case{"TailAfterEveryLine", "x\n", "x\nnew\n", 1, kHeader + "@@ -1 +1,2 @@\n x\n+new\n"},
        Case{"NoContext", "x\n", "x\nnew\n", 1, kHeader + "@@ -1,0 +2 @@\n+new\n", 0},
        Case{"LastLineWithoutABreak", "a\n</body>", "a\nt\n", 1,
             kHeader + "@@ -1,2 +1,2 @@\n a\n-</body>\n\\ No newline at end of file\n+t\n"},
        Case{"OnlyTheBreaksChange", "a\nb\n", "a\r\nb\r\n", kAllPaired,
             "p.html: line breaks change from LF to CR LF (not shown below)\n"},
        Case{"BreaksAndLinesChange", "a\rB\n", "a\r\nb\r\n", kAllPaired,
             "p.html: line breaks change from LF and CR to CR LF (not shown below)\n" + kHeader +
                 "@@ -1,2 +1,2 @@\n a\n-B\n+b\n"},
        // A page with CR LF breaks: each line keeps its own, as patch reads that page.
        Case{"CrLfLinesKeepTheirBreaks", "a\r\nB\r\nc\r\n", "a\r\nb\r\nc\r\n", kAllPaired,
             kHeader + "@@ -1,3 +1,3 @@\n a\r\n-B\r\n+b\r\n c\r\n"},
        Case{"CrLfTailReplaced", "1\r\n<!--m-->\r\n</body>\r\n", "1\r\n\r\n</body>\r\n", 1,
             kHeader + "@@ -1,3 +1,3 @@\n 1\r\n-<!--m-->\r\n-</body>\r\n+\r\n+</body>\r\n"},
        // A page of mixed breaks is shown for reading: patch would not apply it as a whole.
        Case{"MixedBreaksEndWithLf", "a\nB\r\n", "a\r\nb\r\n", kAllPaired,
             "p.html: line breaks change from CR LF and LF to CR LF (not shown below)\n" + kHeader +
                 "@@ -1,2 +1,2 @@\n a\n-B\n+b\n"},
        // An exact diff shows a change of breaks alone, and ends lines at LF only.
        Case{"ExactShowsTheBreaks", "a\nb\n", "a\r\nb\r\n", kAllPaired,
             kHeader + "@@ -1,2 +1,2 @@\n-a\n-b\n+a\r\n+b\r\n", 3, true},
        Case{"ExactKeepsALoneCrInItsLine", "a\rB\n", "a\r\nb\r\n", kAllPaired,
             kHeader + "@@ -1 +1,2 @@\n-a\rB\n+a\r\n+b\r\n", 3, true},
        Case{"ExactLastLineWithoutABreak", "a\nb", "a\nb\n", kAllPaired,
             kHeader + "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n", 3, true}),
    [](const ::testing::TestParamInfo<Case>& instance) {
      // The name becomes part of the test's name, where GoogleTest takes only letters, digits and
      // underscores, so case names have no spaces and must differ.
      return std::string(instance.param.name);
    });

// Colouring and escaping are separate style fields, both off by default. With them off, the escape
// byte in the page goes out unchanged, which a pipe needs if the diff is to be applied.
TEST(WriteDiffStyleTest, ColoursAndEscapesOnlyWhenAsked) {
  const std::string plain = Diff("A\x1b[2J\n", "a\n", kAllPaired);
  EXPECT_NE(plain.find("-A\x1b[2J\n"), std::string::npos) << "a pipe gets the bytes as they are";
  const std::string terminal =
      Diff("A\x1b[2J\n", "a\n", kAllPaired, {.colour = true, .escape_controls = true});
  // The control byte is spelled out as four visible characters, and each colour is reset before
  // the line break so that it does not run into the next line.
  EXPECT_EQ(terminal,
            "\033[1m--- p.html\033[0m\n\033[1m+++ p.html\033[0m\n\033[36m@@ -1 +1 @@\033[0m\n"
            "\033[31m-A\\x1b[2J\033[0m\n\033[32m+a\033[0m\n");
}

// The CR of a CR LF pair is left out when controls are escaped, not spelled out as an escape at
// the end of each line. Without escaping, it stays in the output. Both sides use the same breaks,
// so no note about them comes first.
TEST(WriteDiffStyleTest, ATerminalShowsACrLfBreakAsALineEnd) {
  EXPECT_EQ(Diff("A\r\nb\r\n", "a\r\nb\r\n", kAllPaired, {.escape_controls = true}),
            "--- p.html\n+++ p.html\n@@ -1,2 +1,2 @@\n-A\n+a\n b\n");
  EXPECT_EQ(Diff("A\r\nb\r\n", "a\r\nb\r\n", kAllPaired),
            "--- p.html\n+++ p.html\n@@ -1,2 +1,2 @@\n-A\r\n+a\r\n b\r\n");
}

// A name printed raw would put its second half on a line of its own beginning with +++, which
// reads as a file header. The default style is used, so names are escaped even when page text is
// not.
TEST(WriteDiffStyleTest, ANameWithALineBreakCannotForgeAHeader) {
  std::ostringstream out;
  runs::WriteDiff(out, {"a\n+++ b", "a\n+++ b", "X\n", "x\n", kAllPaired});
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the hunk after it unchecked.
  EXPECT_EQ(out.str().rfind("--- a\\x0a+++ b\n+++ a\\x0a+++ b\n", 0), 0u) << out.str();
}

TEST(DiffColourWantedTest, OnlyOnATerminalWithoutNoColor) {
  struct Row {
    bool terminal;
    const char* no_color;
    bool wanted;
  };
  // An empty value counts the same as an unset one, so only a value with text in it turns colour
  // off. Away from a terminal there is no colour even with the variable unset.
  for (const Row& row : std::vector<Row>{
           {true, nullptr, true}, {true, "", true}, {true, "1", false}, {false, nullptr, false}})
    EXPECT_EQ(runs::DiffColourWanted(row.terminal, row.no_color), row.wanted)
        << row.terminal << " " << (row.no_color ? row.no_color : "(unset)");
}

}  // namespace
