/*
 * Runs the replace run and the checks it is built on over small pages in a temporary folder, then
 * compares the bytes on disk with what the observer was told. RecordingRun is both input and
 * observer: it holds the marker, list, page view and replacement lines, and collects paths,
 * progress figures and reports as the run calls back. SkipRecorder instead counts finished pages
 * and notes skipped ones, with RunOver turning the outcome into a message or an empty string. Two
 * classes derived from it change files from inside PageFinished, so the change falls between the
 * save of one page and the reading of the next list line.
 */
#include "rewrite/ReplaceRun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestHelpers.h"
#include "rewrite/LineScan.h"
#include "text/Ascii.h"
#include "vcl/core/Classes.h"
#include "window/Percent.h"

namespace {

namespace fs = std::filesystem;

using testing_support::kExpectedTail;
using testing_support::ReadFile;
using testing_support::TempDir;
using vcl::TStrings;

// A run's input and everything it reports on the way.
class RecordingRun : public rewrite::RunObserver {
 public:
  std::string marker = "<!--m-->";
  // The run works on these in place: it lowercases the lines of the list as it reaches them and
  // leaves the last page it loaded in the page view, so tests read both after the run.
  TStrings list, page, replacement;
  std::vector<std::string> paths;
  std::vector<int> page_progress, overall_progress;
  std::vector<rewrite::PageReport> reports;

  // The fixture passes its own members as the input and itself as the observer, so one object
  // serves one run; a second run would add to the recorded vectors.
  platform::Status Run(const rewrite::RunOptions& options = {}) {
    return rewrite::ReplaceRun({marker, list, page, replacement}, *this, options);
  }
  void PageStarting(int, int, const std::string& path) override { paths.push_back(path); }
  void PageLoaded(int index) override {
    // The index counts from 0, so the figure is the share of pages before this one: three pages
    // give 0, 33 and 67, and 100 is not reached here.
    overall_progress.push_back(window::Percent(index, list.Count()));
  }
  // Asks for the line by line calls, without which page_progress would have nothing to record.
  bool WantsLines() const override { return true; }
  void LineStarting(int j, const text::Lines& p) override {
    // The count is read afresh on each call, and the page shrinks or grows at the cut, so the
    // figure can jump and even pass 100.
    page_progress.push_back(window::Percent(j, p.Count()));
  }
  void PageFinished(const rewrite::PageReport& r) override { reports.push_back(r); }
};

// Only the credit comment that lies whole in the part kept above the cut counts.
TEST(KeptPartHasCreditTest, LooksOnlyAboveTheCut) {
  // What follows the name plays no part in the match: the third case below has no address and
  // still counts.
  const std::string credit = "<!--changed by Quillbrook URL: https://elsewhere.example/-->";
  struct Case {
    std::string page;
    bool has;
  };
  // The opening words must be there up to and including the space after the name, which is why the
  // third case counts and the fourth does not. A cut through the words, a comment after the cut
  // and one inside an attribute value do not count. Where no tail is found the whole page is kept,
  // so the comment counts anywhere in it.
  for (const Case& c : std::vector<Case>{{credit + "\n</body>", true},
                                         {"Q\nQuillbrook " + credit + "</body>", true},
                                         {"x<!--changed by Quillbrook </body>", true},
                                         {"x<!--changed by Quillbrook</body>", false},
                                         {"<!--changed by </body>Quillbrook ", false},
                                         {"</body>" + credit, false},
                                         {"<img alt='" + credit + "'></body>", false},
                                         {"QQ no tail, " + credit, true},
                                         {"Quillbrook", false}}) {
    TStrings page;
    page.SetText(c.page);
    // The check runs on the page as already rewritten, so it relies on the returned cut to tell
    // the kept lines from whatever now follows them.
    const rewrite::CutPoint cut = rewrite::RewritePage(page, "<!--m-->", TStrings());
    EXPECT_EQ(rewrite::KeptPartHasCredit(page, cut), c.has) << c.page;
  }
}

// A copy of the marker in another letter case counts only where it stays: in the part kept above
// a cut at the closing body tag, or anywhere in a page with no tail found.
TEST(KeptPartHasMarkerInOtherCaseTest, LooksOnlyAboveACutMadeElsewhere) {
  struct Case {
    std::string page;
    std::string marker;
    bool has;
  };
  // In the fourth case the exact marker is present too, so the cut is made there and the copy in
  // capitals is not reported. In the seventh the closing body tag splits the copy, leaving only
  // its first half above the cut. An empty marker matches nothing.
  for (const Case& c : std::vector<Case>{
           {"<p>\n<!--BEGIN Counter-->\n<img src=c.gif>\n</body>", "<!--begin counter-->", true},
           {"<!--COUNT--></body>", "<!--count-->", true},
           {"no tail <!--Count--> here", "<!--count-->", true},
           {"<!--COUNT--> <!--count--> old</body>", "<!--count-->", false},
           {"<!--count--></body>", "<!--count-->", false},
           {"</body><!--COUNT-->", "<!--count-->", false},
           {"<!--COUN</body>T-->", "<!--count-->", false},
           {"<!--COUNT--></body>", "", false},
           {"<p>nothing like it</p></body>", "<!--count-->", false}}) {
    TStrings page;
    page.SetText(c.page);
    const rewrite::CutPoint cut = rewrite::RewritePage(page, c.marker, TStrings());
    EXPECT_EQ(rewrite::KeptPartHasMarkerInOtherCase(page, cut, c.marker), c.has) << c.page;
  }
}

TEST(ReplaceRunTest, EmptyListTouchesNothing) {
  RecordingRun c;
  ASSERT_TRUE(c.Run().ok());
  EXPECT_TRUE(c.paths.empty());
  EXPECT_TRUE(c.page_progress.empty());
  EXPECT_TRUE(c.overall_progress.empty());
}

// The three pages take the three ways a page can go: cut at the marker, cut at the closing body
// tag in capitals, and no tail at all. Only the first two get the replacement lines.
TEST(ReplaceRunTest, RewritesEveryPageInPlaceAndLowercasesTheList) {
  TempDir dir;
  dir.Write("Site/Index.HTM", "<a href=About.HTML>About</a>\n<!--m-->\nold\n</body></html>\n");
  dir.Write("Site/About.html", "<IMG SRC=X.GIF><img SRC=Y.GIF>\r\n</BODY>");
  dir.Write("Site/plain.htm", "no tail\rhere\n");
  RecordingRun c;
  c.replacement.SetText("NEW1\nNEW2");
  for (const char* name : {"Site/Index.HTM", "Site/About.html", "Site/plain.htm"}) {
    c.list.Add(dir / name);
  }
  ASSERT_TRUE(c.Run().ok());

  // The files keep the letter case of their names; only the list is lowercased.
  EXPECT_EQ(ReadFile(dir / "Site/Index.HTM"),
            "<a href=about.html>About</a>\r\n\r\nNEW1\r\nNEW2\r\n" + kExpectedTail);
  // The tag written in capitals keeps its address as it was, while the lower-case one has
  // attribute name and value lowercased. The empty line before NEW1 is what remains of the line
  // that was cut at its first character.
  EXPECT_EQ(ReadFile(dir / "Site/About.html"),
            "<IMG SRC=X.GIF><img src=y.gif>\r\n\r\nNEW1\r\nNEW2\r\n" + kExpectedTail);
  // With no tail nothing is added, but the lone CR and the LF both come out as CR LF.
  EXPECT_EQ(ReadFile(dir / "Site/plain.htm"), "no tail\r\nhere\r\n");
  EXPECT_EQ(c.list.Get(0), text::LowerCase(dir / "Site/Index.HTM"));
  EXPECT_EQ(c.list.Get(1), text::LowerCase(dir / "Site/About.html"));
  EXPECT_EQ(c.overall_progress, (std::vector<int>{0, 33, 67}));
  EXPECT_EQ(c.page.Text(), "no tail\r\nhere\r\n");  // the page view shows the last page
  EXPECT_EQ(c.paths.back(), text::LowerCase(dir / "Site/plain.htm"));
  // The full listing also shows that saving left no extra file in the folder.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"Site", "Site/About.html", "Site/Index.HTM",
                                                  "Site/plain.htm"}));
}

TEST(ReplaceRunTest, PageBarFollowsThePassesOverTheCutPagesLineCount) {
  TempDir dir;
  std::string ten;
  for (int i = 0; i < 10; ++i)
    ten += (i == 3 ? "</body>" : "line") + std::string("\n");
  const std::string page = dir.Write("ten.htm", ten);
  RecordingRun c;
  c.list.Add(page);
  // The number of passes is fixed by the 10 lines the page had when loaded, while the percentage
  // uses the current count. After the cut in pass 3 the page has 7 lines, so pass 4 gives 4/7 or
  // 57, and pass 9 gives 9/7 or 129.
  ASSERT_TRUE(c.Run().ok());
  // Passes 0 to 3 over 10 lines; then the page has 3 + 1 + 3 lines.
  EXPECT_EQ(c.page_progress, (std::vector<int>{0, 10, 20, 30, 57, 71, 86, 100, 114, 129}));
  EXPECT_EQ(ReadFile(page), "line\r\nline\r\nline\r\n\r\n" + kExpectedTail);
}

TEST(ReplaceRunTest, StopsAtAMissingPageAndKeepsWhatWasDone) {
  TempDir dir;
  const std::string first = dir.Write("First.htm", "<a href=X.HTM>");
  const std::string third = dir.Write("Third.htm", "<a href=Y.HTM>");
  RecordingRun c;
  c.list.SetText(first + "\n" + (dir / "Second.htm") + "\n" + third + "\n");
  const platform::Status done = c.Run();
  ASSERT_FALSE(done) << "no error";
  EXPECT_EQ(done.error().op, platform::Op::kOpen);
  EXPECT_EQ(vcl::MessageOf(done.error()),
            "Cannot open file " + text::LowerCase(dir / "Second.htm"));
  EXPECT_EQ(ReadFile(first), "<a href=x.htm>");
  EXPECT_EQ(ReadFile(third), "<a href=Y.HTM>");
  // A list line is lowercased before its page is opened, so the line that failed has changed and
  // the one after it has not.
  EXPECT_EQ(c.list.Get(1), text::LowerCase(dir / "Second.htm"));
  EXPECT_EQ(c.list.Get(2), third);
  EXPECT_EQ(c.overall_progress, (std::vector<int>{0}));  // set only after a page has loaded
}

TEST(ReplaceRunTest, FlagsStartClearOnEveryPage) {
  TempDir dir;
  // The first page ends inside a link region; the second must not inherit it.
  const std::string a = dir.Write("a.htm", "<a href=Open");
  const std::string b = dir.Write("b.htm", "KEEP</body>");
  RecordingRun c;
  c.list.SetText(a + "\n" + b);
  ASSERT_TRUE(c.Run().ok());
  EXPECT_EQ(ReadFile(a), "<a href=open");
  EXPECT_EQ(ReadFile(b), "KEEP\r\n" + kExpectedTail);
}

TEST(ReplaceRunTest, EmptyPageIsSavedUnchanged) {
  TempDir dir;
  const std::string page = dir.Write("empty.htm", "");
  RecordingRun c;
  c.list.Add(page);
  ASSERT_TRUE(c.Run().ok());
  EXPECT_EQ(ReadFile(page), "");
  // A page with no lines has no passes, so the page bar is never set.
  EXPECT_TRUE(c.page_progress.empty());
}

TEST(ReplaceRunTest, WithoutSaveNothingIsWrittenButTheCutIsReported) {
  TempDir dir;
  const std::string page = dir.Write("p.htm", "a\n<!--m-->");
  RecordingRun c;
  c.list.Add(page);
  rewrite::RunOptions dry;
  dry.save = false;
  ASSERT_TRUE(c.Run(dry).ok());
  EXPECT_EQ(ReadFile(page), "a\n<!--m-->");
  ASSERT_EQ(c.reports.size(), 1u);
  EXPECT_EQ(c.reports[0].cut.reason, rewrite::CutReason::kMarker);
  // Lines count from 0: the marker stands on the second line.
  EXPECT_EQ(c.reports[0].cut.line, 1);
  EXPECT_EQ(c.reports[0].opened, page);
}

struct Skip {
  std::string listed;
  std::string why;
};

class SkipRecorder : public rewrite::RunObserver {
 public:
  // Decides what a page that is not text does to the run: false lets it stop with an error, true
  // has the page skipped and the run go on.
  bool skips_non_text = false;
  std::vector<Skip> skipped;
  int finished = 0;
  bool SkipsNonText(const rewrite::PageReport&) override { return skips_non_text; }
  void PageSkipped(const rewrite::PageReport& r, std::string_view why) override {
    // The reason arrives as a view, so it is copied to outlast the call.
    skipped.push_back({r.listed, std::string(why)});
  }
  void PageFinished(const rewrite::PageReport&) override { ++finished; }
};

// Runs over `paths` with the marker "<!--m-->" and no replacement lines. Returns the message
// of the error that stopped the run, or "".
std::string RunOver(const std::vector<std::string>& paths, SkipRecorder& run) {
  vcl::TStrings list, view, replacement;
  for (const std::string& p : paths)
    list.Add(p);
  const platform::Status done = rewrite::ReplaceRun({"<!--m-->", list, view, replacement}, run);
  if (done)
    return {};
  // Each failure these tests provoke is one of opening a page; another kind is reported here, and
  // its message is still returned.
  EXPECT_EQ(done.error().op, platform::Op::kOpen) << vcl::Describe(done.error());
  return vcl::MessageOf(done.error());
}

TEST(OneRewritePerFileTest, AFileReachedTwiceGetsOneTail) {
  // The second path in each case leads to the file the first has already rewritten, so it must be
  // skipped by the identity of the file, not by its spelling. A second rewrite would finish two
  // pages instead of one.
  struct Case {
    const char* name;
    std::vector<std::string> listed;  // relative to the folder
  };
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
    // The target is relative, so it resolves in the folder of the link itself.
    fs::create_symlink("page.htm", dir / "link.htm");
    fs::create_hard_link(page, dir / "hard.htm");
    std::vector<std::string> paths;
    for (const std::string& l : c.listed)
      paths.push_back(dir / l);
    SkipRecorder run;
    EXPECT_EQ(RunOver(paths, run), "");
    EXPECT_EQ(ReadFile(page), "<p>x\r\n" + kExpectedTail);
    EXPECT_EQ(run.finished, 1);
    ASSERT_EQ(run.skipped.size(), 1u);
    // The skip names the path as the list gave it, capitals included, although the list itself is
    // lowercased.
    EXPECT_EQ(run.skipped[0].listed, dir / c.listed[1]);
    EXPECT_EQ(run.skipped[0].why, rewrite::kAlreadyRewritten);
  }
}

ino_t InodeOf(const std::string& path) {
  // Zeroed first, so a failed stat records a test failure and gives back 0 rather than a stray
  // value.
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// Another program replaces page b by a new file once page a is saved; the new file takes the
// inode that a's save freed, as the file system is apt to give it.
class ReplacesTheNextPage : public SkipRecorder {
 public:
  std::string next;
  ino_t given = 0;
  void PageFinished(const rewrite::PageReport& r) override {
    SkipRecorder::PageFinished(r);
    if (r.index != 0)
      return;
    // Written under another name and then renamed over the page, so that the page becomes a new
    // file with a new inode instead of the old one with new contents.
    testing_support::WriteFile(next + ".new", "<p>b, as the other program wrote it</body>");
    fs::rename(next + ".new", next);
    given = InodeOf(next);
  }
};

TEST(OneRewritePerFileTest, AFileGivenAnInodeThatASaveFreedIsRewrittenAsAnotherFile) {
  TempDir dir;
  const std::string a = dir.Write("a.htm", "<p>a</body>");
  const std::string b = dir.Write("b.htm", "<p>b</body>");
  // Read before the run, because saving page a replaces its file and frees this inode.
  const ino_t freed = InodeOf(a);
  ReplacesTheNextPage run;
  run.next = b;
  EXPECT_EQ(RunOver({a, b}, run), "");
  // The case only arises if the file system reuses the freed inode, so the test is skipped
  // elsewhere instead of passing without having tried it.
  if (run.given != freed)
    GTEST_SKIP() << "the file system gave the new file an inode of its own";
  // The streamed part is evaluated only when the check fails, so an empty vector is not indexed.
  EXPECT_TRUE(run.skipped.empty()) << run.skipped[0].why;
  EXPECT_EQ(run.finished, 2);
  EXPECT_EQ(ReadFile(b), "<p>b, as the other program wrote it\r\n" + kExpectedTail);
}

// The same, made certain: the file the run saved is written over in place by another program
// before the list leads to it again. Its inode is one the run knows, its version is not.
class WritesOverTheSavedPage : public SkipRecorder {
 public:
  void PageFinished(const rewrite::PageReport& r) override {
    SkipRecorder::PageFinished(r);
    // Only after the first page: doing it again after the second would overwrite the result the
    // test reads.
    if (r.index == 0)
      testing_support::WriteFile(r.opened, "<p>as the other program wrote it</body>");
  }
};

TEST(OneRewritePerFileTest, ASavedPageWrittenOverInPlaceIsAnotherVersion) {
  TempDir dir;
  const std::string a = dir.Write("a.htm", "<p>a</body>");
  WritesOverTheSavedPage run;
  EXPECT_EQ(RunOver({a, a}, run), "");
  EXPECT_TRUE(run.skipped.empty()) << run.skipped[0].why;
  EXPECT_EQ(run.finished, 2);
  EXPECT_EQ(ReadFile(a), "<p>as the other program wrote it\r\n" + kExpectedTail);
}

TEST(TextPagesOnlyTest, ANamedPageThatIsNotTextStopsTheRunBeforeAnythingIsWritten) {
  TempDir dir;
  // The length is given because the text holds NUL bytes, at which a plain C string would end: 2
  // bytes of mark and 7 characters of 2 bytes make 16.
  const std::string utf16("\xFF\xFE<\0/\0b\0o\0d\0y\0>\0", 16);
  const std::string page = dir.Write("wide.htm", utf16);
  const std::string after = dir.Write("after.htm", "<p>x</body>");
  SkipRecorder run;
  EXPECT_EQ(RunOver({page, after}, run),
            "Cannot open file " + page +
                ": not a text page: it is UTF-16 text (it starts with a byte-order mark)");
  EXPECT_EQ(ReadFile(page), utf16);
  EXPECT_EQ(ReadFile(after), "<p>x</body>");
}

TEST(TextPagesOnlyTest, APassedOverPageIsLeftAsItIsAndTheRunGoesOn) {
  TempDir dir;
  // The bytes hold a closing body tag, so a run that took them for text would cut the page there.
  // The length, 4 + 7, keeps the NUL byte in the string.
  const std::string binary("\x1F\x8B\x08\0</body>", 11);
  const std::string page = dir.Write("index.html.gz", binary);
  const std::string after = dir.Write("after.htm", "<p>x</body>");
  SkipRecorder run;
  run.skips_non_text = true;
  EXPECT_EQ(RunOver({page, after}, run), "");
  EXPECT_EQ(ReadFile(page), binary);
  EXPECT_EQ(ReadFile(after), "<p>x\r\n" + kExpectedTail);
  ASSERT_EQ(run.skipped.size(), 1u);
  EXPECT_EQ(run.skipped[0].why, "it holds a NUL byte, so it is not text");
}

TEST(TextPagesOnlyTest, AListLineWithANulByteIsRefusedAndNamed) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", "<p>x</body>");
  // Both readings of the line exist on disk: stopping at the NUL byte leads to page.htm, dropping
  // it leads to this file. Neither slip could pass for a missing page.
  dir.Write("page.htm.evil", "<p>y</body>");
  SkipRecorder run;
  EXPECT_EQ(RunOver({page + std::string(1, '\0') + ".evil"}, run),
            "Cannot open file " + page + "\\x00.evil: line 1 of the file list holds a NUL byte");
  EXPECT_EQ(ReadFile(page), "<p>x</body>");
}

}  // namespace
