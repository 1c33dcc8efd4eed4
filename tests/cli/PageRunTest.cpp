// What every writing command shares through cli::PageRun: the search for a listed page, the
// backup step and its failures, and how failures end a run (going on, listing them, or
// stopping) with their exit codes.
#include "cli/PageRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "vcl/core/Classes.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

cli::FileList Files(std::vector<cli::ListedFile> files, bool walk_failed) {
  cli::FileList list;
  list.files = std::move(files);
  // This is kept apart from the page failures: with no page failing, it alone turns the exit code
  // into kFailed while failures() stays 0.
  list.walk_failed = walk_failed;
  return list;
}

// Backup options keep their defaults here, so a test that wants backups sets them on the returned
// value before building a Harness.
cli::PageRunOptions Options(cli::PageRunOptions::Failures failures, bool quiet = false) {
  cli::PageRunOptions o;
  o.failures = failures;
  o.quiet = quiet;
  // No test here checks that a write survives a crash, so the saves can do without the sync.
  o.save.sync = false;
  return o;
}

// A page run over `files`, with its output kept.
struct Harness {
  std::istringstream in;
  std::ostringstream out, err;
  // Members are initialized in declaration order: the string streams must come before this, which
  // refers to them, and this before `run`, whose constructor takes it.
  cli::Streams streams{in, out, err};
  cli::PageRun run;

  Harness(cli::PageRunOptions o, std::vector<cli::ListedFile> files, bool walk_failed = false)
      : run(streams, o, Files(std::move(files), walk_failed)) {}
};

using Failures = cli::PageRunOptions::Failures;

TEST(FindListedPageTest, ANamedPageIsFoundRegardlessOfCaseAndAWalkedOneIsTakenAsItIs) {
  TempDir dir;
  const std::string page = dir.Write("Sub/Page.HTML", "x");
  // These two names differ only in letter case, so the folder must be on a case-sensitive file
  // system for both files to exist.
  dir.Write("Two.html", "x");
  dir.Write("TWO.html", "x");
  struct Case {
    const char* name;
    cli::ListedFile f;
    std::string found;  // empty: not found
  };
  // An empty second field makes the path a named one, looked up on disk: sub/page.html gives
  // Sub/Page.HTML, so folder and file names are both matched. With a folder there, the path comes
  // back unchanged even though Sub/gone.html does not exist. two.HTML fits two files and neither
  // exactly, so it counts as not found.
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
    // Each case runs without listings, then twice with the same ones, so the third call meets
    // whatever the second left there and must give the same answer.
    for (platform::FolderListings* kept :
         {static_cast<platform::FolderListings*>(nullptr), &listings, &listings}) {
      platform::Result<std::string> found = cli::FindListedPage(c.f, kept);
      EXPECT_EQ(found ? found.value() : "", c.found) << c.name;
      if (!found) {
        EXPECT_NE(vcl::Describe(found.error()).find(dir.path()), std::string::npos) << c.name;
      }
    }
  }
}

TEST(PageRunTest, APageNotFoundFailsNamedAsListed) {
  TempDir dir;
  dir.Write("A.html", "x");
  Harness h(Options(Failures::kGoOn), {{dir / "a.HTML", ""}, {dir / "B.html", ""}});
  // The returned path has the spelling on disk, A.html, not the listed a.HTML.
  EXPECT_EQ(h.run.Find(0), dir / "A.html");
  // Find reports and counts the failure itself; the caller has no need to call Failed for it.
  EXPECT_EQ(h.run.Find(1), std::nullopt);
  EXPECT_EQ(h.run.failures(), 1);
  // Two spellings are expected: the prefix keeps B.html as listed, while the open error names the
  // lowercase b.html.
  EXPECT_EQ(h.err.str(), "quillbrook-cli: " + (dir / "B.html") + ": Cannot open file " +
                             (dir / "b.html") + ": No such file or directory\n");
  EXPECT_EQ(h.run.ExitCode(), cli::kFailed);
}

// The backup is the first step of the save, made of the bytes the run read: when it cannot be
// made, the save fails with its error and the page is left as it was.
TEST(PageRunTest, TheSaveKeepsTheBytesReadAsTheBackupAndFailsWithIt) {
  TempDir dir;
  const std::string page = dir.Write("p.html", "on disk");
  // These bytes are never in the page's file, so finding them in the backup proves that it was not
  // copied from disk.
  const std::string read = "as read";
  {
    Harness off(Options(Failures::kGoOn), {});
    const std::string name = off.run.BackupName(page);
    EXPECT_EQ(name, "");
    ASSERT_TRUE(platform::WriteFileSafely(page, "new", off.run.SaveKeeping(name, read)));
    // The whole folder is compared, so a leftover temporary file would fail this as well as an
    // unwanted backup.
    EXPECT_EQ(dir.List(), std::vector<std::string>{"p.html"});
  }
  cli::PageRunOptions on = Options(Failures::kGoOn);
  on.backups.control = cli::BackupControl::kSimple;
  Harness h(on, {});
  const std::string name = h.run.BackupName(page);
  EXPECT_EQ(name, page + "~");
  ASSERT_TRUE(platform::WriteFileSafely(page, "newer", h.run.SaveKeeping(name, read)));
  EXPECT_EQ(ReadFile(name), read);
  EXPECT_EQ(ReadFile(page), "newer");

  // The backup file has to go first, since a directory cannot be created under a name that a file
  // holds.
  fs::remove(name);
  fs::create_directory(name);
  auto saved = platform::WriteFileSafely(page, "newest", h.run.SaveKeeping(name, read));
  ASSERT_FALSE(saved);
  EXPECT_EQ(vcl::Describe(saved.error()), "Cannot create file " + name + ": Is a directory");
  // The page still has the bytes of the second save, so the failed backup stopped "newest" from
  // reaching it.
  EXPECT_EQ(ReadFile(page), "newer");
}

TEST(PageRunTest, FailuresGoOnOrStopAndSetTheExitCode) {
  struct Case {
    const char* name;
    Failures failures;
    // The loop below calls Failed for every entry even after it returns false, so a row that stops
    // must hold just one.
    std::vector<int> failing;  // the pages that fail, while the run goes on
    bool walk_failed;
    int exit;
    bool goes_on;
    std::string finish;  // what Finish says after the failure lines
  };
  const std::string p = "quillbrook-cli: ";
  const std::vector<Case> cases = {
      {"none", Failures::kStop, {}, false, cli::kOk, true, ""},
      {"a folder under a PATH unread", Failures::kGoOn, {}, true, cli::kFailed, true, ""},
      {"go on", Failures::kGoOn, {1, 2}, false, cli::kFailed, true, ""},
      {"go on and list",
       Failures::kGoOnAndList,
       {1, 2},
       false,
       cli::kFailed,
       true,
       p + "left as they were, because they failed (2 pages):\n  p1\n  p2\n"},
      {"stop",
       Failures::kStop,
       {1},
       false,
       cli::kFailed,
       false,
       p + "the run stopped at the failure; not reached:\n  p2\n  p3\n"},
      {"stop at the last page", Failures::kStop, {3}, false, cli::kFailed, false, ""},
  };
  for (const Case& c : cases) {
    // None of these pages exists on disk: Failed is called directly, and its last argument is the
    // page's position in this list. Stopping at 1 therefore leaves p2 and p3 unreached, and
    // stopping at 3 leaves nothing to list.
    Harness h(Options(c.failures), {{"p0", ""}, {"p1", ""}, {"p2", ""}, {"p3", ""}}, c.walk_failed);
    std::string said;
    for (int i : c.failing) {
      EXPECT_EQ(h.run.Failed("p" + std::to_string(i), "broken", i), c.goes_on) << c.name;
      said += p + "p" + std::to_string(i) + ": broken\n";
    }
    h.run.Finish();
    EXPECT_EQ(h.err.str(), said + c.finish) << c.name;
    EXPECT_EQ(h.run.failures(), static_cast<long long>(c.failing.size())) << c.name;
    EXPECT_EQ(h.run.stopped(), !c.goes_on) << c.name;
    EXPECT_EQ(h.run.ExitCode(), c.exit) << c.name;
    // Passing true gives kFailed even in the first row, where nothing failed and the plain call
    // gives kOk.
    EXPECT_EQ(h.run.ExitCode(true), cli::kFailed) << c.name;
  }
}

TEST(PageRunTest, TheSummaryIsSaidUnlessQuiet) {
  for (bool quiet : {false, true}) {
    Harness h(Options(Failures::kGoOn, quiet), {});
    h.run.Summary("0 pages");
    // Summary adds the line break itself.
    EXPECT_EQ(h.err.str(), quiet ? "" : "0 pages\n");
  }
}

}  // namespace
