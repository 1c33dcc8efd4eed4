/*
 * Checks how TStrings keeps text and moves it to and from disk, and how a failed file operation is
 * put into words. The load and save tests work in a temporary directory and compare raw bytes, so
 * a change of encoding or of line breaks on the way shows up. The error tests build
 * platform::Error values by hand and follow them through MessageOf, Describe and RaiseFileError,
 * which must agree with one another.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "TempDir.h"
#include "vcl/core/Classes.h"

namespace {

using vcl::TStrings;

TStrings FromText(std::string_view text) {
  TStrings s;
  s.SetText(text);
  return s;
}

TEST(TStringsTest, SaveWritesTheTextByteForByteAndLoadReadsItBack) {
  testing_support::TempDir dir;
  // The length is given because the text holds a NUL, at which a plain C string would end. The 16
  // bytes make three lines: "head" ends at the CR LF, the next at the lone CR, and "tail" has no
  // break.
  const std::string bytes("head\r\n\xcf\xf0\xe8\0x\rtail", 16);
  TStrings s = FromText(bytes);
  s.SaveToFile(dir / "page.htm");
  EXPECT_EQ(testing_support::ReadFile(dir / "page.htm"), s.Text());

  TStrings loaded;
  // Loading must replace what was there: if it appended, the count below would be 4.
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
  // `message` is the text without the reason and `line` the text with it. The reason comes from
  // the error number, as with ENOENT, or, where that is 0, from the error's own words.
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
  // With neither an error number nor words there is no reason, so the line ends without a colon;
  // the operation alone still picks the class.
  const platform::Error missing{platform::Op::kOpen, "q.htm", 0, {}, {}};
  EXPECT_THROW(vcl::RaiseFileError(missing), vcl::EFOpenError);
  EXPECT_EQ(vcl::Describe(missing), "Cannot open file q.htm");
}

TEST(LinesOfTest, EachLineAStringOfItsOwnWithoutItsBreak) {
  // CR LF and a bare LF both end a line, and two breaks in a row leave an empty line between them.
  // Empty text has no lines at all, rather than one empty line.
  EXPECT_EQ(vcl::LinesOf(FromText("a\r\n\r\nb\nc")), (std::vector<std::string>{"a", "", "b", "c"}));
  EXPECT_EQ(vcl::LinesOf(FromText("")), std::vector<std::string>{});
}

}  // namespace
