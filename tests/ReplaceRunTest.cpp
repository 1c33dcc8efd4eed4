#include "rewrite/ReplaceRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "vcl/Classes.h"
#include "vcl/SysUtils.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using vcl::TStrings;

// Ends a page that was cut, after the replacement text. A page with neither the marker nor a
// closing body tag does not get it.
const std::string kTail =
    "<!--changed by Quillbrook URL: https://quillbrook.example.org/-->\r\n</body>\r\n</html>\r\n";

// The window's controls by role, recording everything the run does to them.
class RecordingControls : public rewrite::RunControls {
 public:
  std::string marker = "<!--m-->";
  TStrings list, page, replacement;
  std::vector<std::string> messages, captions;
  std::vector<int> page_progress, overall_progress;
  std::vector<bool> timer;
  std::vector<std::string> events;  // the order of the calls that matter to the user

  std::string MarkerText() override { return marker; }
  TStrings& FileList() override { return list; }
  TStrings& PageView() override { return page; }
  const TStrings& Replacement() override { return replacement; }
  void SetPageProgress(int p) override { page_progress.push_back(p); }
  void SetOverallProgress(int p) override {
    overall_progress.push_back(p);
    events.push_back("overall " + std::to_string(p));
  }
  void SetCaption(const std::string& c) override { captions.push_back(c); }
  void SetTimerEnabled(bool on) override {
    timer.push_back(on);
    events.push_back(on ? "timer on" : "timer off");
  }
  // Logs the list's size at the moment of the message, which shows whether the list was emptied
  // before or after the user was told.
  void ShowMessage(std::string_view text) override {
    messages.emplace_back(text);
    events.push_back("message (list has " + std::to_string(list.Count()) + ")");
  }
};

TEST(PercentTest, RoundsHalvesToEven) {
  struct Case {
    int index, count, percent;
  };
  // Exact halves go to the even neighbour: 1/8 is 12.5 and gives 12, 3/8 is 37.5 and gives 38,
  // 1/200 is 0.5 and gives 0. Results are not capped: 9/7 gives 129.
  for (const Case& c : std::vector<Case>{{0, 3, 0},
                                         {1, 3, 33},
                                         {2, 3, 67},
                                         {1, 8, 12},
                                         {3, 8, 38},
                                         {1, 200, 0},
                                         {3, 200, 2},
                                         {9, 7, 129},
                                         {5, 5, 100}}) {
    EXPECT_EQ(rewrite::Percent(c.index, c.count), c.percent) << c.index << "/" << c.count;
  }
}

TEST(ReplaceRunTest, PlaceholderMarkerWarnsTwiceEmptiesTheListAndTouchesNothing) {
  TempDir dir;
  const std::string page = dir.Write("a.htm", "<p>x</body>");
  RecordingControls c;
  c.marker = std::string(rewrite::kPlaceholderMarker);
  c.list.Add(page);
  rewrite::ReplaceRun(c);
  EXPECT_EQ(c.messages, (std::vector<std::string>{"Вы забыли изменить текст для поиска!!!",
                                                  "Список файлов будет очищен."}));
  EXPECT_EQ(c.list.Count(), 0);
  EXPECT_EQ(ReadFile(page), "<p>x</body>");
  // Both messages come while the page is still listed. After that the run ends as it does for an
  // empty list, with the timer off, the bar at 100 and the timer on again.
  EXPECT_EQ(c.events, (std::vector<std::string>{"message (list has 1)", "message (list has 1)",
                                                "timer off", "overall 100", "timer on"}));
  EXPECT_EQ(c.page_progress, (std::vector<int>{100}));
}

TEST(ReplaceRunTest, EmptyListEndsWithBothBarsFull) {
  RecordingControls c;
  rewrite::ReplaceRun(c);
  EXPECT_TRUE(c.messages.empty());
  EXPECT_EQ(c.page_progress, (std::vector<int>{100}));
  EXPECT_EQ(c.overall_progress, (std::vector<int>{100}));
  EXPECT_EQ(c.timer, (std::vector<bool>{false, true}));
}

TEST(ReplaceRunTest, RewritesEveryPageInPlaceAndLowercasesTheList) {
  TempDir dir;
  // The cut keeps what stands before the match on its line. Here the marker starts the line, so an
  // empty line remains, followed by the replacement and the tail; "old" is dropped.
  dir.Write("Site/Index.HTM", "<a href=About.HTML>About</a>\n<!--m-->\nold\n</body></html>\n");
  // There is no marker here, so the cut falls on the closing body tag, found in upper case too.
  // The <IMG tag keeps its case, while the one starting with lower-case <img is lowercased
  // throughout.
  dir.Write("Site/About.html", "<IMG SRC=X.GIF><img SRC=Y.GIF>\r\n</BODY>");
  // The lone CR counts as a line end, and all line ends are saved as CRLF.
  dir.Write("Site/plain.htm", "no tail\rhere\n");
  RecordingControls c;
  c.replacement.SetText("NEW1\nNEW2");
  for (const char* name : {"Site/Index.HTM", "Site/About.html", "Site/plain.htm"}) {
    c.list.Add(dir / name);
  }
  rewrite::ReplaceRun(c);

  // The files keep the letter case of their names; only the list is lowercased.
  EXPECT_EQ(ReadFile(dir / "Site/Index.HTM"),
            "<a href=about.html>About</a>\r\n\r\nNEW1\r\nNEW2\r\n" + kTail);
  EXPECT_EQ(ReadFile(dir / "Site/About.html"),
            "<IMG SRC=X.GIF><img src=y.gif>\r\n\r\nNEW1\r\nNEW2\r\n" + kTail);
  EXPECT_EQ(ReadFile(dir / "Site/plain.htm"), "no tail\r\nhere\r\n");
  EXPECT_EQ(c.list.Get(0), vcl::LowerCase(dir / "Site/Index.HTM"));
  EXPECT_EQ(c.list.Get(1), vcl::LowerCase(dir / "Site/About.html"));
  // Each page reports its index over the count, 0/3, 1/3 and 2/3, and the run adds the final 100.
  EXPECT_EQ(c.overall_progress, (std::vector<int>{0, 33, 67, 100}));
  EXPECT_EQ(c.timer, (std::vector<bool>{false, true}));
  EXPECT_EQ(c.page.Text(), "no tail\r\nhere\r\n");  // the page view shows the last page
  EXPECT_EQ(c.captions.back(), "Quillbrook   - \"" + vcl::LowerCase(dir / "Site/plain.htm") +
                                   "\"  последняя удачно загруженная страница");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"Site", "Site/About.html", "Site/Index.HTM",
                                                  "Site/plain.htm"}));
}

TEST(ReplaceRunTest, PageBarFollowsThePassesOverTheCutPagesLineCount) {
  TempDir dir;
  std::string ten;
  for (int i = 0; i < 10; ++i)
    ten += (i == 3 ? "</body>" : "line") + std::string("\n");
  const std::string page = dir.Write("ten.htm", ten);
  RecordingControls c;
  c.list.Add(page);
  // The run still makes ten passes after the cut, but divides by the new count of 7: pass 4 gives
  // 57, pass 7 gives 100, pass 9 gives 129. The last 100 is set when the run ends.
  rewrite::ReplaceRun(c);
  // Passes 0 to 3 over 10 lines; then the page has 3 + 1 + 3 lines.
  EXPECT_EQ(c.page_progress, (std::vector<int>{0, 10, 20, 30, 57, 71, 86, 100, 114, 129, 100}));
  EXPECT_EQ(c.captions.size(), 10u);
  EXPECT_EQ(ReadFile(page), "line\r\nline\r\nline\r\n\r\n" + kTail);
}

TEST(ReplaceRunTest, StopsAtAMissingPageAndKeepsWhatWasDone) {
  TempDir dir;
  const std::string first = dir.Write("First.htm", "<a href=X.HTM>");
  const std::string third = dir.Write("Third.htm", "<a href=Y.HTM>");
  RecordingControls c;
  c.list.SetText(first + "\n" + (dir / "Second.htm") + "\n" + third + "\n");
  try {
    rewrite::ReplaceRun(c);
    FAIL() << "no error";
  } catch (const vcl::EFOpenError& e) {
    // The error names the lowercased path, because the list line is changed before the file is
    // opened. That is why entry 1 is already lowercase below while entry 2 is not.
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + vcl::LowerCase(dir / "Second.htm"));
  }
  // The page had no final line end, and none is added.
  EXPECT_EQ(ReadFile(first), "<a href=x.htm>");
  EXPECT_EQ(ReadFile(third), "<a href=Y.HTM>");
  EXPECT_EQ(c.list.Get(1), vcl::LowerCase(dir / "Second.htm"));
  EXPECT_EQ(c.list.Get(2), third);
  EXPECT_EQ(c.timer, (std::vector<bool>{false}));        // stays stopped
  EXPECT_EQ(c.overall_progress, (std::vector<int>{0}));  // set only after a page has loaded
}

TEST(ReplaceRunTest, FlagsStartClearOnEveryPage) {
  TempDir dir;
  // The first page ends inside a link region; the second must not inherit it.
  const std::string a = dir.Write("a.htm", "<a href=Open");
  const std::string b = dir.Write("b.htm", "KEEP</body>");
  RecordingControls c;
  c.list.SetText(a + "\n" + b);
  rewrite::ReplaceRun(c);
  // A link that is never closed is lowercased to the end of the page.
  EXPECT_EQ(ReadFile(a), "<a href=open");
  // A link flag carried over from the first page would have turned this into "keep".
  EXPECT_EQ(ReadFile(b), "KEEP\r\n" + kTail);
}

TEST(ReplaceRunTest, EmptyPageIsSavedUnchanged) {
  TempDir dir;
  const std::string page = dir.Write("empty.htm", "");
  RecordingControls c;
  c.list.Add(page);
  rewrite::ReplaceRun(c);
  EXPECT_EQ(ReadFile(page), "");
  // With no lines there are no passes, so the only value is the final 100; the page gets no tail
  // either.
  EXPECT_EQ(c.page_progress, (std::vector<int>{100}));
}

TEST(ReplaceRunTest, WithoutSaveNothingIsWrittenButTheCutIsReported) {
  TempDir dir;
  const std::string page = dir.Write("p.htm", "a\n<!--m-->");
  struct Reporting : RecordingControls {
    std::vector<rewrite::PageReport> reports;
    void PageFinished(const rewrite::PageReport& r) override { reports.push_back(r); }
  } c;
  c.list.Add(page);
  // The page is still loaded and cut in memory, so the report is filled in although the file stays
  // as it was.
  rewrite::ReplaceRun(c, {.save = false});
  EXPECT_EQ(ReadFile(page), "a\n<!--m-->");
  ASSERT_EQ(c.reports.size(), 1u);
  EXPECT_EQ(c.reports[0].cut.reason, rewrite::CutReason::kMarker);
  EXPECT_EQ(c.reports[0].cut.line, 1);
  EXPECT_EQ(c.reports[0].opened, page);
}

}  // namespace
