#include "check/SiteChecker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "check/Report.h"
#include "check/Resolver.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

struct Checked {
  std::vector<std::string> findings;
  std::vector<std::string> errors;
  check::Summary summary;
};

Checked CheckPages(const std::string& root, const std::vector<std::string>& pages) {
  Checked c;
  check::SiteChecker checker(
      check::NormalPath(root),
      [&](const check::Finding& f) { c.findings.push_back(check::FindingText(f)); },
      [&](const std::string& page, const std::string& message) {
        c.errors.push_back(page + " | " + message);
      });
  for (const std::string& page : pages)
    checker.CheckPage(page);
  c.summary = checker.summary();
  return c;
}

TEST(SiteCheckerTest, TheSameValueInAnotherFolderIsResolvedThere) {
  TempDir dir;
  dir.Write("x/a.htm", "x");
  dir.Write("sub/a/b.htm", "x");
  const std::string links = "<a href=a.htm><a href=a%2Fb.htm><a href=a/b.htm>";
  const std::string xp = dir.Write("x/p.htm", links);
  const std::string yp = dir.Write("y/p.htm", links);
  const std::string xq = dir.Write("x/q.htm", links);
  const std::string subp = dir.Write("sub/p.htm", links);
  Checked c = CheckPages(dir.path(), {xp, yp, xq, subp});
  EXPECT_EQ(c.findings, (std::vector<std::string>{
                            xp + ":1: a%2Fb.htm: missing",
                            xp + ":1: a/b.htm: missing",
                            yp + ":1: a.htm: missing",
                            yp + ":1: a%2Fb.htm: missing",
                            yp + ":1: a/b.htm: missing",
                            xq + ":1: a%2Fb.htm: missing",
                            xq + ":1: a/b.htm: missing",
                            subp + ":1: a.htm: missing",
                            // An escaped slash is part of the name, so this is not sub/a/b.htm.
                            subp + ":1: a%2Fb.htm: missing",
                        }));
  EXPECT_TRUE(c.errors.empty());
  EXPECT_EQ(c.summary.references, 12);
  EXPECT_EQ(c.summary.missing, 9);
}

TEST(SiteCheckerTest, APageThatCannotBeReadIsReportedAndCounted) {
  TempDir dir;
  const std::string good = dir.Write("good.htm", "<img src=Pic.gif>");
  dir.Write("pic.gif", "x");
  const std::string folder = dir / "folder.htm";
  fs::create_directory(folder);
  Checked c = CheckPages(dir.path(), {folder, good, dir / "gone.htm"});
  EXPECT_EQ(
      c.findings,
      (std::vector<std::string>{good + ":1: Pic.gif: missing (case mismatch: pic.gif exists)"}));
  ASSERT_EQ(c.errors.size(), 2u);
  EXPECT_EQ(c.errors[0].substr(0, folder.size() + 20), folder + " | Cannot open file ");
  const std::string gone = dir / "gone.htm";
  EXPECT_EQ(c.errors[1], gone + " | Cannot open file " + gone + ": No such file or directory");
  EXPECT_EQ(c.summary.pages_read, 1);
  EXPECT_EQ(c.summary.pages_unread, 2);
}

// The first <base href> sets where the references after it are taken from; one with a scheme
// takes them off the site, so that they are not checked.
TEST(SiteCheckerTest, ABaseChangesHowLaterReferencesResolve) {
  TempDir dir;
  dir.Write("docs/Page.htm", "x");
  dir.Write("Top.htm", "x");
  struct Case {
    const char* page;
    std::vector<std::string> findings;  // after "PAGE:1: "
  };
  for (const Case& c : {
           Case{"<a href=Page.htm><base href=../><a href=Top.htm><a href=Page.htm>",
                {"Page.htm: missing"}},
           Case{"<base href=/docs/index.htm><base href=/><a href=Page.htm>", {}},
           Case{"<BASE HREF=\"/docs/\"><a href=Page.htm><a href=../Top.htm>", {}},
           Case{"<a href=nope.htm><base href=\"http://example.com/\"><a href=gone.htm><a "
                "href=/gone.htm>",
                {"nope.htm: missing"}},
       }) {
    const std::string page = dir.Write("docs/p.htm", c.page);
    Checked checked = CheckPages(dir.path(), {page});
    std::vector<std::string> expected;
    for (const std::string& f : c.findings)
      expected.push_back(page + ":1: " + f);
    EXPECT_EQ(checked.findings, expected) << c.page;
  }
}

// A base above the root does not take the page's references there: each relative one is
// outside the root, even where a file beside the root would match it, and no style sheet there
// is read. A rooted reference still resolves under the root.
TEST(SiteCheckerTest, ReferencesThroughABaseAboveTheRootAreOutsideIt) {
  TempDir dir;
  dir.Write("outside/Page.htm", "x");
  dir.Write("outside/style.css", "a { background: url(gone.gif) }");
  dir.Write("site/Top.htm", "x");
  const std::string page =
      dir.Write("site/index.htm",
                "<base href=\"../outside/\"><a href=page.htm><link rel=stylesheet href=Style.css>\n"
                "<a href=/top.htm>");
  Checked c = CheckPages(dir / "site", {page});
  const std::string outside = check::NormalPath(dir / "outside");
  EXPECT_EQ(c.findings, (std::vector<std::string>{
                            page + ":1: page.htm: outside the root (" + outside + "/page.htm)",
                            page + ":1: Style.css: outside the root (" + outside + "/Style.css)",
                            page + ":2: /top.htm: missing (case mismatch: /Top.htm exists)",
                        }));
  EXPECT_EQ(c.summary.outside_root, 2);
  EXPECT_EQ(c.summary.pages_read, 1);
  EXPECT_TRUE(c.errors.empty());
}

}  // namespace
