#include "rename/FileNames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "TempDir.h"
#include "vcl/core/Classes.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

TEST(FileNamesTest, LowercasesOnlyTheFilesOwnNameWhereItReallyIs) {
  TempDir dir;
  dir.Write("Site/Dir/About.HTML", "a");
  dir.Write("Site/Pic.\xcf\xf0\xe8.GIF", "b");
  vcl::TStrings list;
  list.Add(dir / "Site/Dir/About.HTML");
  list.Add(dir / "SITE/pic.\xcf\xf0\xe8.gif");  // found regardless of case
  EXPECT_TRUE(renames::LowercaseFileNames(list).empty());
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"Site", "Site/Dir", "Site/Dir/about.html",
                                                  "Site/pic.\xcf\xf0\xe8.gif"}));
  EXPECT_EQ(list.Get(0), dir / "Site/Dir/About.HTML");  // the list is left as it was
}

TEST(FileNamesTest, PassesOverMissingFilesBlankLinesAndTakenNames) {
  TempDir dir;
  dir.Write("Taken.htm", "upper");
  dir.Write("taken.htm", "lower");
  dir.Write("Next.htm", "n");
  vcl::TStrings list;
  list.SetText((dir / "Gone.htm") + "\n\n" + (dir / "Taken.htm") + "\n" + (dir / "Next.htm"));
  const std::vector<platform::Error> failed = renames::LowercaseFileNames(list);
  ASSERT_EQ(failed.size(), 1u);  // a missing file or a blank line is no failed rename
  EXPECT_EQ(failed[0].op, platform::Op::kRename);
  EXPECT_EQ(failed[0].path, dir / "Taken.htm");
  EXPECT_EQ(failed[0].code, EEXIST);
  EXPECT_EQ(ReadFile(dir / "Taken.htm"), "upper");
  EXPECT_EQ(ReadFile(dir / "taken.htm"), "lower");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"Taken.htm", "next.htm", "taken.htm"}));
}

TEST(FileNamesTest, PlanNamesTheFileFoundAndItsNewName) {
  TempDir dir;
  dir.Write("Dir/Page.HTM", "x");
  dir.Write("Dir/done.htm", "y");
  renames::PlannedRename plan = renames::PlanRename(dir / "DIR/PAGE.htm");
  EXPECT_EQ(plan.from, dir / "Dir/Page.HTM");
  EXPECT_EQ(plan.to, dir / "Dir/page.htm");
  EXPECT_TRUE(plan.NeedsRename());
  EXPECT_FALSE(renames::PlanRename(dir / "Dir/done.htm").NeedsRename());
  renames::PlannedRename missing = renames::PlanRename(dir / "Nowhere.htm");
  EXPECT_FALSE(missing.Found());
  EXPECT_NE(missing.error.find("nowhere.htm"), std::string::npos) << missing.error;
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
  std::vector<renames::RenameConflict> conflicts = renames::FindConflicts(plans);
  ASSERT_EQ(conflicts.size(), 2u);
  EXPECT_EQ(conflicts[0].target, dir / "A/index.html");
  EXPECT_EQ(conflicts[0].sources,
            (std::vector<std::string>{dir / "A/INDEX.html", dir / "A/Index.html"}));
  EXPECT_FALSE(conflicts[0].target_exists);
  EXPECT_EQ(conflicts[1].target, dir / "B/news.htm");
  EXPECT_TRUE(conflicts[1].target_exists);
}

TEST(FileNamesTest, TheSameFileListedTwiceIsNoConflict) {
  TempDir dir;
  dir.Write("Twice.htm", "x");
  std::vector<renames::PlannedRename> plans = {renames::PlanRename(dir / "Twice.htm"),
                                               renames::PlanRename(dir / "TWICE.HTM")};
  EXPECT_TRUE(renames::FindConflicts(plans).empty());
}

}  // namespace
