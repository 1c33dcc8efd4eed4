// What every writing run shares through runs::PageRun: the search for a listed page, the
// backup step and its failures, and how failures end a run (going on, listing them, or
// stopping), as the run reports them.
#include "runs/PageRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "KeptReport.h"
#include "TempDir.h"
#include "vcl/core/Classes.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

// Only the two fields the tests vary are set; the rest of the list keeps its defaults.
runs::FileList Files(std::vector<runs::ListedFile> files, bool walk_failed) {
  runs::FileList list;
  list.files = std::move(files);
  list.walk_failed = walk_failed;
  return list;
}

runs::PageRunOptions Options(runs::PageRunOptions::Failures failures, bool quiet = false) {
  runs::PageRunOptions o;
  o.failures = failures;
  o.quiet = quiet;
  // The tests compare names and contents, so none of them depends on a flush to disk.
  o.save.sync = false;
  return o;
}

// A page run over `files`, with what it reports kept.
struct Harness {
  // Must stay declared before the run: members are built in declaration order, and the run is
  // handed this report in its constructor.
  testing_support::KeptReport report;
  runs::PageRun run;

  Harness(runs::PageRunOptions o, std::vector<runs::ListedFile> files, bool walk_failed = false)
      : run(report, o, Files(std::move(files), walk_failed)) {}
};

using Failures = runs::PageRunOptions::Failures;

TEST(FindListedPageTest, ANamedPageIsFoundRegardlessOfCaseAndAWalkedOneIsTakenAsItIs) {
  TempDir dir;
  const std::string page = dir.Write("Sub/Page.HTML", "x");
  dir.Write("Two.html", "x");
  dir.Write("TWO.html", "x");
  struct Case {
    const char* name;
    runs::ListedFile f;
    std::string found;  // empty: not found
  };
  // An empty second field marks a page named directly, a folder there one found by a walk. The
  // walked gone.html does not exist and still comes back unchanged, while two.HTML matches both
  // Two.html and TWO.html without being either, so it counts as not found.
  const std::vector<Case> cases = {
      {"exact", {dir / "Sub/Page.HTML", ""}, page},
      {"lowercase", {dir / "sub/page.html", ""}, page},
      {"uppercase", {dir / "SUB/PAGE.HTML", ""}, page},
      {"walked, not looked up", {dir / "Sub/gone.html", dir.path()}, dir / "Sub/gone.html"},
      {"missing", {dir / "Sub/Gone.html", ""}, ""},
      {"two names match", {dir / "two.HTML", ""}, ""},
  };
  for (const Case& c : cases) {
    platform::FolderListings listings;
    // Each case is looked up three times: without kept listings, with fresh ones, and with the
    // same ones again. The answer must not depend on which.
    for (platform::FolderListings* kept :
         {static_cast<platform::FolderListings*>(nullptr), &listings, &listings}) {
      platform::Result<std::string> found = runs::FindListedPage(c.f, kept);
      EXPECT_EQ(found ? found.value() : "", c.found) << c.name;
      if (!found) {
        // The error has to name a path in the test's folder, also when two names match.
        EXPECT_NE(vcl::Describe(found.error()).find(dir.path()), std::string::npos) << c.name;
      }
    }
  }
}

TEST(PageRunTest, APageNotFoundFailsNamedAsListed) {
  TempDir dir;
  dir.Write("A.html", "x");
  Harness h(Options(Failures::kGoOn), {{dir / "a.HTML", ""}, {dir / "B.html", ""}});
  EXPECT_EQ(h.run.Find(0), dir / "A.html");
  EXPECT_EQ(h.run.Find(1), std::nullopt);
  // Find counts and reports the failure itself; the test never calls Failed.
  EXPECT_EQ(h.run.failures(), 1);
  // The line opens with the page as listed, B.html, while the error after it carries the lowercase
  // spelling b.html.
  EXPECT_EQ(h.report.lines, "problem: " + (dir / "B.html") + ": Cannot open file " +
                                (dir / "b.html") + ": No such file or directory\n");
  EXPECT_TRUE(h.run.AnyFailed());
}

// The backup is the first step of the save, made of the bytes the run read: when it cannot be
// made, the save fails with its error and the page is left as it was.
TEST(PageRunTest, TheSaveKeepsTheBytesReadAsTheBackupAndFailsWithIt) {
  TempDir dir;
  const std::string page = dir.Write("p.html", "on disk");
  const std::string read = "as read";
  {
    // With backups left at their default the name is empty, and a save given an empty name leaves
    // no second file in the folder.
    Harness off(Options(Failures::kGoOn), {});
    const std::string name = off.run.BackupName(page);
    EXPECT_EQ(name, "");
    ASSERT_TRUE(platform::WriteFileSafely(page, "new", off.run.SaveKeeping(name, read)));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"p.html"});
  }
  runs::PageRunOptions on = Options(Failures::kGoOn);
  on.backups.control = runs::BackupControl::kSimple;
  Harness h(on, {});
  const std::string name = h.run.BackupName(page);
  EXPECT_EQ(name, page + "~");
  ASSERT_TRUE(platform::WriteFileSafely(page, "newer", h.run.SaveKeeping(name, read)));
  // The page held "new" on disk just before this save, so finding "as read" here shows that the
  // backup comes from the bytes passed in, not from the file.
  EXPECT_EQ(ReadFile(name), read);
  EXPECT_EQ(ReadFile(page), "newer");

  // A folder in the backup's place makes creating it fail. The earlier backup has to go first,
  // since a folder cannot be created over a file.
  fs::remove(name);
  fs::create_directory(name);
  auto saved = platform::WriteFileSafely(page, "newest", h.run.SaveKeeping(name, read));
  ASSERT_FALSE(saved);
  EXPECT_EQ(vcl::Describe(saved.error()), "Cannot create file " + name + ": Is a directory");
  EXPECT_EQ(ReadFile(page), "newer");
}

TEST(PageRunTest, FailuresGoOnOrStopAndFailTheRun) {
  struct Case {
    const char* name;
    Failures failures;
    std::vector<int> failing;  // the pages that fail, while the run goes on
    bool walk_failed;
    bool failed;
    // What each call of Failed returns, and the opposite of stopped() at the end.
    bool goes_on;
    std::string finish;  // what Finish says after the failure lines
  };
  const std::string p = "problem: ";
  // With pages p0 to p3, a stop at index 1 leaves p2 and p3 to be listed as not reached, and a
  // stop at index 3 leaves none, so Finish adds nothing. An unread folder fails the run without a
  // line or a counted failure.
  const std::vector<Case> cases = {
      {"none", Failures::kStop, {}, false, false, true, ""},
      {"a folder under a PATH unread", Failures::kGoOn, {}, true, true, true, ""},
      {"go on", Failures::kGoOn, {1, 2}, false, true, true, ""},
      {"go on and list",
       Failures::kGoOnAndList,
       {1, 2},
       false,
       true,
       true,
       p + "left as they were, because they failed (2 pages):\nnote:   p1\nnote:   p2\n"},
      {"stop",
       Failures::kStop,
       {1},
       false,
       true,
       false,
       p + "the run stopped at the failure; not reached:\nnote:   p2\nnote:   p3\n"},
      {"stop at the last page", Failures::kStop, {3}, false, true, false, ""},
  };
  for (const Case& c : cases) {
    // The names match their indexes, so the index given to Failed decides which pages Finish
    // lists.
    Harness h(Options(c.failures), {{"p0", ""}, {"p1", ""}, {"p2", ""}, {"p3", ""}}, c.walk_failed);
    std::string said;
    for (int i : c.failing) {
      EXPECT_EQ(h.run.Failed(std::string("p").append(std::to_string(i)), "broken", i), c.goes_on)
          << c.name;
      said.append(p).append("p").append(std::to_string(i)).append(": broken\n");
    }
    h.run.Finish();
    EXPECT_EQ(h.report.lines, said + c.finish) << c.name;
    EXPECT_EQ(h.run.failures(), static_cast<long long>(c.failing.size())) << c.name;
    EXPECT_EQ(h.run.stopped(), !c.goes_on) << c.name;
    EXPECT_EQ(h.run.AnyFailed(), c.failed) << c.name;
  }
}

TEST(PageRunTest, TheSummaryIsSaidUnlessQuiet) {
  for (bool quiet : {false, true}) {
    Harness h(Options(Failures::kGoOn, quiet), {});
    h.run.Summary("0 pages");
    EXPECT_EQ(h.report.lines, quiet ? "" : "note: 0 pages\n");
  }
}

}  // namespace
