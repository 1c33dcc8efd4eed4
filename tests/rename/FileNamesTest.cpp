/*
 * Checks how names are put in lower case on disk, and how such renames are planned before any is
 * made. One route renames a list of files at once and returns the failures; the other makes plans
 * of a from and a to path, looks through them for clashes, and works out where a path ends up once
 * some of them are done. The tests that touch the disk build their tree in a fresh TempDir, and
 * several need a case-sensitive file system, since they keep two names differing only in case side
 * by side.
 */
#include "rename/FileNames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

TEST(FileNamesTest, LowercasesOnlyTheFilesOwnNameWhereItReallyIs) {
  TempDir dir;
  dir.Write("Site/Dir/About.HTML", "a");
  // The three bytes above 0x7F are not valid UTF-8; they must come through unchanged while the
  // ASCII letters around them are lowered.
  dir.Write("Site/Pic.\xcf\xf0\xe8.GIF", "b");
  const std::vector<std::string> list = {
      dir / "Site/Dir/About.HTML",
      dir / "SITE/pic.\xcf\xf0\xe8.gif",  // found regardless of case
  };
  EXPECT_TRUE(renames::LowercaseFileNames(list).empty());
  // Site and Dir keep their capitals: the folders in a listed path are matched on disk, not
  // renamed.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"Site", "Site/Dir", "Site/Dir/about.html",
                                                  "Site/pic.\xcf\xf0\xe8.gif"}));
}

TEST(FileNamesTest, PassesOverMissingFilesBlankLinesAndTakenNames) {
  TempDir dir;
  dir.Write("Taken.htm", "upper");
  dir.Write("taken.htm", "lower");
  dir.Write("Next.htm", "n");
  // Next.htm stands after the name that fails, so its rename shows that a failure does not end the
  // run.
  const std::vector<std::string> list = {dir / "Gone.htm", "", dir / "Taken.htm", dir / "Next.htm"};
  const std::vector<platform::Error> failed = renames::LowercaseFileNames(list);
  ASSERT_EQ(failed.size(), 1u);  // a missing file or a blank line is no failed rename
  EXPECT_EQ(failed[0].op, platform::Op::kRename);
  EXPECT_EQ(failed[0].path, dir / "Taken.htm");
  // A plain POSIX rename would silently replace taken.htm, so the clash must come back as an error
  // and both contents are checked.
  EXPECT_EQ(failed[0].code, EEXIST);
  EXPECT_EQ(ReadFile(dir / "Taken.htm"), "upper");
  EXPECT_EQ(ReadFile(dir / "taken.htm"), "lower");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"Taken.htm", "next.htm", "taken.htm"}));
}

TEST(FileNamesTest, PlanNamesTheFileFoundAndItsNewName) {
  TempDir dir;
  dir.Write("Dir/Page.HTM", "x");
  dir.Write("Dir/done.htm", "y");
  // The asked path matches the disk in neither part; from takes the spelling on disk, and to
  // lowers only the last name, so Dir stays.
  renames::PlannedRename plan = renames::PlanRename(dir / "DIR/PAGE.htm");
  EXPECT_EQ(plan.from, dir / "Dir/Page.HTM");
  EXPECT_EQ(plan.to, dir / "Dir/page.htm");
  EXPECT_TRUE(plan.NeedsRename());
  EXPECT_FALSE(renames::PlanRename(dir / "Dir/done.htm").NeedsRename());
  renames::PlannedRename missing = renames::PlanRename(dir / "Nowhere.htm");
  EXPECT_FALSE(missing.Found());
  EXPECT_EQ(missing.error.op, platform::Op::kOpen);
  // The error carries the lowercased name, not the spelling that was asked for.
  EXPECT_EQ(missing.error.path, dir / "nowhere.htm");
  EXPECT_EQ(missing.error.code, ENOENT);
}

TEST(FileNamesTest, ConflictsAreNamesThatLowercaseAlikeOrAreTaken) {
  TempDir dir;
  dir.Write("A/Index.html", "1");
  dir.Write("A/INDEX.html", "2");
  dir.Write("B/News.htm", "3");
  dir.Write("B/news.htm", "4");
  dir.Write("C/Fine.htm", "5");
  std::vector<renames::PlannedRename> plans;
  for (const char* name : {"A/Index.html", "A/INDEX.html", "B/News.htm", "C/Fine.htm"}) {
    plans.push_back(renames::PlanRename(dir / name));
  }
  // The two A files both aim at index.html, which is not on disk, so they clash with each other.
  // News.htm is alone in its plan but news.htm already exists, which makes a conflict with
  // target_exists set. Fine.htm adds none.
  std::vector<renames::RenameConflict> conflicts = renames::FindConflicts(plans);
  ASSERT_EQ(conflicts.size(), 2u);
  EXPECT_EQ(conflicts[0].target, dir / "A/index.html");
  // Sources come in byte order, not plan order: N sorts before n, so INDEX.html is first.
  EXPECT_EQ(conflicts[0].sources,
            (std::vector<std::string>{dir / "A/INDEX.html", dir / "A/Index.html"}));
  EXPECT_FALSE(conflicts[0].target_exists);
  EXPECT_EQ(conflicts[1].target, dir / "B/news.htm");
  EXPECT_TRUE(conflicts[1].target_exists);
}

TEST(FileNamesTest, TheSameFileListedTwiceIsNoConflict) {
  TempDir dir;
  dir.Write("Twice.htm", "x");
  // Both spellings resolve to the one file on disk, so the plans share their from path and must
  // count as a single source.
  std::vector<renames::PlannedRename> plans = {renames::PlanRename(dir / "Twice.htm"),
                                               renames::PlanRename(dir / "TWICE.HTM")};
  EXPECT_TRUE(renames::FindConflicts(plans).empty());
}

// Deepest first, each named as it stands when its turn comes; the walked folder keeps its name,
// and a link to a folder is no folder to rename.
TEST(FileNamesTest, FolderRenamesComeDeepestFirst) {
  TempDir dir;
  for (const char* name :
       {"Site/A/B/C/x.htm", "Site/A/d/y.htm", "Site/Zed/z.htm", "Site/low/w.htm"})
    dir.Write(name, "x");
  // The capital L matters: were the link taken for a folder, a rename to Site/link would show up
  // in the plans.
  std::filesystem::create_symlink("A", dir / "Site/Link");
  const std::vector<renames::PlannedRename> plans = renames::PlanFolderRenames(dir / "Site", false);
  std::vector<std::string> seen;
  for (const renames::PlannedRename& p : plans) {
    EXPECT_TRUE(p.subfolder && p.NeedsRename()) << p.from;
    EXPECT_EQ(p.root, dir / "Site");
    seen.push_back(p.from.substr(dir.path().size() + 1) + " -> " +
                   p.to.substr(dir.path().size() + 1));
  }
  // Parents still have their old names in each from path, because they are renamed later; with
  // Site/A moved first, Site/A/B would no longer exist. The folders d and low are lower case
  // already and get no plan.
  EXPECT_EQ(seen, (std::vector<std::string>{"Site/A/B/C -> Site/A/B/c", "Site/A/B -> Site/A/b",
                                            "Site/A -> Site/a", "Site/Zed -> Site/zed"}));
}

TEST(FileNamesTest, FolderRenamesLowerUnicodeLettersOnlyWhenAsked) {
  TempDir dir;
  // In the name only the first letter is a capital: its bytes \xd0\x9d become \xd0\xbd, and the
  // rest stays the same.
  dir.Write("Site/\xd0\x9d\xd0\xbe\xd0\xb2\xd0\xbe\xd1\x81\xd1\x82\xd0\xb8/x.htm", "x");
  EXPECT_TRUE(renames::PlanFolderRenames(dir / "Site", false).empty());
  const std::vector<renames::PlannedRename> plans = renames::PlanFolderRenames(dir / "Site", true);
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0].to, dir / "Site/\xd0\xbd\xd0\xbe\xd0\xb2\xd0\xbe\xd1\x81\xd1\x82\xd0\xb8");
}

// A folder and a file, or two folders, that would take one name clash like two files.
TEST(FileNamesTest, ConflictsCountFoldersLikeFiles) {
  TempDir dir;
  dir.Write("Site/Img/a.gif", "1");
  dir.Write("Site/IMG", "a file");
  dir.Write("Site/Css/a.css", "2");
  dir.Write("Site/CSS/b.css", "3");
  dir.Write("Site/Js/a.js", "4");
  dir.Write("Site/js/b.js", "5");
  // The folder walk plans no files, so the plan for the file IMG is made on its own and joined
  // with the folders' plans.
  std::vector<renames::PlannedRename> plans = {renames::PlanRename(dir / "Site/IMG", dir / "Site")};
  for (renames::PlannedRename& p : renames::PlanFolderRenames(dir / "Site", false))
    plans.push_back(std::move(p));
  std::vector<renames::RenameConflict> conflicts = renames::FindConflicts(plans);
  ASSERT_EQ(conflicts.size(), 3u);
  EXPECT_EQ(conflicts[0].target, dir / "Site/css");
  EXPECT_EQ(conflicts[0].sources, (std::vector<std::string>{dir / "Site/CSS", dir / "Site/Css"}));
  EXPECT_EQ(conflicts[1].target, dir / "Site/img");
  EXPECT_EQ(conflicts[1].sources, (std::vector<std::string>{dir / "Site/IMG", dir / "Site/Img"}));
  EXPECT_EQ(conflicts[2].target, dir / "Site/js");
  // The folder js needs no rename and so has no plan; the clash with Js is found from the disk.
  EXPECT_TRUE(conflicts[2].target_exists);
}

TEST(FileNamesTest, AfterRenamesFollowsOnlyTheRenamesMade) {
  const auto plan = [](const std::string& from, const std::string& to) {
    renames::PlannedRename p;
    p.from = from;
    p.to = to;
    return p;
  };
  // Listed in the order they would be made, deepest first, so each from path holds only if the
  // plans before it leave the parents alone.
  const std::vector<renames::PlannedRename> plans = {
      plan("/s/A/B/Page.HTM", "/s/A/B/page.htm"), plan("/s/A/B", "/s/A/b"), plan("/s/A", "/s/a")};
  struct Case {
    std::vector<bool> done;
    const char* path;
    const char* after;
  };
  // With all done, Page.HTM passes through /s/A/B/page.htm and /s/A/b/page.htm to /s/a/b/page.htm.
  // A skipped step leaves its own part as it was while the later ones still apply. /s/AB only
  // shares leading letters with /s/A, so a folder must match up to a slash or the path's end.
  for (const Case& c : {Case{{true, true, true}, "/s/A/B/Page.HTM", "/s/a/b/page.htm"},
                        Case{{true, false, true}, "/s/A/B/Page.HTM", "/s/a/B/page.htm"},
                        Case{{false, true, false}, "/s/A/B/Page.HTM", "/s/A/b/Page.HTM"},
                        Case{{true, true, true}, "/s/AB/x.htm", "/s/AB/x.htm"},
                        Case{{true, true, true}, "/s/A", "/s/a"}})
    EXPECT_EQ(renames::AfterRenames(c.path, plans, c.done), c.after) << c.path;
}

}  // namespace
