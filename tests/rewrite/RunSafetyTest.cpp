// A replace run rewrites each file once, and only text pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "rewrite/LineScan.h"
#include "rewrite/ReplaceRun.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

struct Skip {
  std::string listed;
  std::string why;
};

// Answers the run with a preset flag and keeps what it reports. `why` arrives as a view, so it is
// copied into a string that outlives the call.
class SkipRecorder : public rewrite::RunObserver {
 public:
  // False makes a page that is not text end the run with EFOpenError; true makes the run report it
  // through PageSkipped and go on.
  bool skips_non_text = false;
  std::vector<Skip> skipped;
  int finished = 0;
  bool SkipsNonText(const rewrite::PageReport&) override { return skips_non_text; }
  void PageSkipped(const rewrite::PageReport& r, std::string_view why) override {
    skipped.push_back({r.listed, std::string(why)});
  }
  void PageFinished(const rewrite::PageReport&) override { ++finished; }
};

// How a rewritten page ends: "<p>x</body>" is expected to become "<p>x", a line break and this,
// with the old closing tag replaced.
std::string Tail() {
  return rewrite::CreditComment() + "\r\n</body>\r\n</html>\r\n";
}

TEST(OneRewritePerFileTest, AFileReachedTwiceGetsOneTail) {
  struct Case {
    const char* name;
    std::vector<std::string> listed;  // relative to the folder
  };
  // Both names in a case lead to one file, so the second must be skipped. PAGE.HTM is never
  // created: on a case-sensitive file system that case needs the run to match page.htm whatever
  // the letter case.
  const Case cases[] = {
      {"listed twice", {"page.htm", "page.htm"}},
      {"listed in two letter cases", {"page.htm", "PAGE.HTM"}},
      {"through a link and its target", {"link.htm", "page.htm"}},
      {"through a hard link", {"page.htm", "hard.htm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string page = dir.Write("page.htm", "<p>x</body>");
    fs::create_symlink("page.htm", dir / "link.htm");
    fs::create_hard_link(page, dir / "hard.htm");
    vcl::TStrings list, view, replacement;
    for (const std::string& l : c.listed)
      list.Add(dir / l);
    SkipRecorder run;
    rewrite::ReplaceRun({"<!--m-->", list, view, replacement}, run);
    EXPECT_EQ(ReadFile(page), "<p>x\r\n" + Tail());
    EXPECT_EQ(run.finished, 1);
    // Stops the test on a wrong count, since the next lines index skipped[0].
    ASSERT_EQ(run.skipped.size(), 1u);
    EXPECT_EQ(run.skipped[0].listed, dir / c.listed[1]);
    EXPECT_EQ(run.skipped[0].why, rewrite::kAlreadyRewritten);
  }
}

TEST(TextPagesOnlyTest, ANamedPageThatIsNotTextStopsTheRunBeforeAnythingIsWritten) {
  TempDir dir;
  // The length is given because the bytes hold NULs, where a plain C string would end: 2 for the
  // mark and 7 characters of 2 bytes make 16.
  const std::string utf16("\xFF\xFE<\0/\0b\0o\0d\0y\0>\0", 16);
  const std::string page = dir.Write("wide.htm", utf16);
  const std::string after = dir.Write("after.htm", "<p>x</body>");
  vcl::TStrings list, view, replacement;
  list.Add(page);
  list.Add(after);
  SkipRecorder run;
  try {
    rewrite::ReplaceRun({"<!--m-->", list, view, replacement}, run);
    FAIL() << "no error";
  } catch (const vcl::EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file " + page +
                  ": not a text page: it is UTF-16 text (it starts with a byte-order mark)");
  }
  EXPECT_EQ(ReadFile(page), utf16);
  EXPECT_EQ(ReadFile(after), "<p>x</body>");
}

TEST(TextPagesOnlyTest, APassedOverPageIsLeftAsItIsAndTheRunGoesOn) {
  TempDir dir;
  // Holds a NUL and also a whole closing body tag, so finding the tag must not be enough to get
  // the page rewritten. 4 + 7 = 11 bytes.
  const std::string binary("\x1F\x8B\x08\0</body>", 11);
  const std::string page = dir.Write("index.html.gz", binary);
  const std::string after = dir.Write("after.htm", "<p>x</body>");
  vcl::TStrings list, view, replacement;
  list.Add(page);
  list.Add(after);
  SkipRecorder run;
  run.skips_non_text = true;
  rewrite::ReplaceRun({"<!--m-->", list, view, replacement}, run);
  EXPECT_EQ(ReadFile(page), binary);
  EXPECT_EQ(ReadFile(after), "<p>x\r\n" + Tail());
  ASSERT_EQ(run.skipped.size(), 1u);
  EXPECT_EQ(run.skipped[0].why, "it holds a NUL byte, so it is not text");
}

TEST(TextPagesOnlyTest, AListLineWithANulByteIsRefusedAndNamed) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", "<p>x</body>");
  dir.Write("page.htm.evil", "<p>y</body>");
  vcl::TStrings list, view, replacement;
  list.Add(dir / "other.htm");
  // Taken as a C string, this name would end at the NUL and open page.htm, which exists; hence the
  // check below that page.htm is unchanged.
  list.Put(0, page + std::string(1, '\0') + ".evil");
  SkipRecorder run;
  try {
    rewrite::ReplaceRun({"<!--m-->", list, view, replacement}, run);
    FAIL() << "no error";
  } catch (const vcl::EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file " + page + "\\x00.evil: line 1 of the file list holds a NUL byte");
  }
  EXPECT_EQ(ReadFile(page), "<p>x</body>");
}

}  // namespace
