/*
 * Checks how a reference's text is judged before any file is looked up. ParseLocalReference gives
 * nothing for a value that leads off the site or to the page itself, and otherwise splits it into
 * decoded segments with two flags; one table drives all its cases. IsWindowsPath and PercentDecode
 * are tested directly on short lists.
 */
#include "TestHelpers.h"
#include "check/Reference.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using check::LocalReference;
using check::ParseLocalReference;

struct Case {
  const char* value;
  bool local;
  // This and the fields below are compared only when local is true, so rows for values that are
  // not local leave them at their defaults.
  bool rooted = false;
  bool names_folder = false;
  std::vector<std::string> segments = {};
};

using testing_support::PrintableAscii;

void PrintTo(const Case& c, std::ostream* os) {
  *os << '"' << PrintableAscii(c.value) << '"';
}

class ParseLocalReferenceTest : public ::testing::TestWithParam<Case> {};

TEST_P(ParseLocalReferenceTest, SplitsWhatAServerWouldBeAskedFor) {
  const Case& c = GetParam();
  std::optional<LocalReference> ref = ParseLocalReference(c.value);
  ASSERT_EQ(ref.has_value(), c.local);
  // A row that is rightly not local ends here, as there is no reference to read through the
  // pointer.
  if (!ref)
    return;
  EXPECT_EQ(ref->rooted, c.rooted);
  EXPECT_EQ(ref->names_folder, c.names_folder);
  EXPECT_EQ(ref->segments, c.segments);
}

// Dot segments show what the parser settles: "docs/." drops the dot and names the folder docs,
// while ".." stays a segment, since the parser is not told the page's folder. Decoding comes after
// the split at slashes, so "a%2Fb.htm" is one segment, yet "%2e%2e" still becomes "..".
INSTANTIATE_TEST_SUITE_P(
    Values, ParseLocalReferenceTest,
    ::testing::Values(
        // Not local: schemes, network paths, the page itself.
        Case{"http://example.com/A.htm", false}, Case{"HTTPS://example.com/", false},
        Case{"mailto:me@example.com", false}, Case{"javascript:void(0)", false},
        Case{"data:image/gif;base64,R0lGOD", false}, Case{"ftp+x-y.z:thing", false},
        Case{"//cdn.example.com/x.js", false}, Case{"\\\\server\\share\\a.htm", false},
        Case{"#top", false}, Case{"", false}, Case{"   ", false}, Case{"?page=2", false},
        Case{" \t#x", false},
        // Plain relative paths.
        Case{"Page.HTM", true, false, false, {"Page.HTM"}},
        Case{"a/b/C.gif", true, false, false, {"a", "b", "C.gif"}},
        Case{"./a//b.htm", true, false, false, {"a", "b.htm"}},
        Case{"../up.htm", true, false, false, {"..", "up.htm"}},
        // A colon after a slash or a digit first is no scheme.
        Case{"dir/a:b.htm", true, false, false, {"dir", "a:b.htm"}},
        Case{"1a:b.htm", true, false, false, {"1a:b.htm"}},
        // Query and fragment are cut; a "?" inside the fragment does not matter.
        Case{"a.htm?x=1#y", true, false, false, {"a.htm"}},
        Case{"a.htm#y?x", true, false, false, {"a.htm"}},
        // Percent-escapes are decoded per segment, so an escaped slash stays in its segment.
        Case{"Read%20Me.htm", true, false, false, {"Read Me.htm"}},
        Case{"a%2Fb.htm", true, false, false, {"a/b.htm"}},
        Case{"%e4%C4.htm", true, false, false, {"\xe4\xc4.htm"}},
        Case{"100%.htm", true, false, false, {"100%.htm"}},
        Case{"a%2.htm", true, false, false, {"a%2.htm"}},
        Case{"a%zz.htm", true, false, false, {"a%zz.htm"}},
        Case{"%2e%2e/x.htm", true, false, false, {"..", "x.htm"}},
        // Rooted references and folders.
        Case{"/", true, true, true, {}}, Case{"/Docs/", true, true, true, {"Docs"}},
        Case{"/a/b.htm#t", true, true, false, {"a", "b.htm"}},
        Case{"docs/.", true, false, true, {"docs"}}, Case{"..", true, false, true, {".."}},
        Case{"sub/?q", true, false, true, {"sub"}},
        // What browsers tidy up: outer spaces and controls, inner line ends, backslashes.
        Case{"  a.htm \n", true, false, false, {"a.htm"}},
        Case{"a\n.h\ttm", true, false, false, {"a.htm"}},
        Case{"images\\Logo.GIF", true, false, false, {"images", "Logo.GIF"}},
        Case{"a b.htm", true, false, false, {"a b.htm"}}));

// A drive needs a letter, a colon and a slash of either sort at the start, leading spaces aside;
// in a file URL a bar may replace the colon, and a host also counts.
TEST(IsWindowsPathTest, TellsWindowsPathsFromUrls) {
  for (const char* windows :
       {"C:\\My Site\\Page.htm", "c:/x.gif", " D:\\", "\\\\server\\share\\a.htm",
        "file:///D:/x.gif", "FILE:///c|/x.gif", "file://server/share/x.gif", "file:/C:/x"})
    EXPECT_TRUE(check::IsWindowsPath(windows)) << windows;
  // Near misses: "a:b.htm" has no slash after its colon, "images\C:\x" has its drive too late, and
  // localhost is no foreign host.
  for (const char* url :
       {"http://example.com/C:/x", "//cdn.example.com/x.js", "a:b.htm", "mailto:c@d.e",
        "file:///home/me/x.htm", "file://localhost/x", "images\\C:\\x", "C.htm", "dir/c:/x"})
    EXPECT_FALSE(check::IsWindowsPath(url)) << url;
}

TEST(PercentDecodeTest, DecodesEveryWellFormedEscapeToItsByte) {
  // The length 5 is needed because the expected text begins with a NUL byte.
  EXPECT_EQ(check::PercentDecode("%00%41%7e%7E%ff"), std::string("\0A~~\xff", 5));
  EXPECT_EQ(check::PercentDecode("%"), "%");
  EXPECT_EQ(check::PercentDecode("%4"), "%4");
  // The first percent sign is followed by "%4", which is not two hex digits, so it stays; "%41"
  // then gives "A".
  EXPECT_EQ(check::PercentDecode("%%41"), "%A");
}

}  // namespace
