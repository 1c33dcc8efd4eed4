// A rename that never replaces another file.
#include "platform/Renames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

TEST(MoveFileNoReplaceTest, NeverReplacesAnotherFile) {
  TempDir dir;
  const std::string from = dir.Write("About.html", "upper");
  const std::string to = dir.Write("about.html", "lower");
  EXPECT_EQ(platform::MoveFileNoReplace(from, to).error().code, EEXIST);
  EXPECT_EQ(ReadFile(from), "upper");
  EXPECT_EQ(ReadFile(to), "lower");

  const std::string free_name = dir / "free.html";
  EXPECT_TRUE(platform::MoveFileNoReplace(from, free_name));
  EXPECT_EQ(ReadFile(free_name), "upper");
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(platform::MoveFileNoReplace(dir / "gone.html", dir / "x.html").error().code, ENOENT);
}

TEST(FolderTest, OpeningBelowANamedFolderFollowsNoLink) {
  TempDir dir;
  dir.Write("site/a/b/page.htm", "x");
  dir.Write("elsewhere/page.htm", "y");
  fs::create_directory_symlink(dir / "elsewhere", dir / "site/link");
  fs::create_directory_symlink(dir / "elsewhere", dir / "site/a/inner");
  platform::Result<platform::Folder> top = platform::OpenFolder(dir / "site");
  ASSERT_TRUE(top);
  struct Case {
    const char* relative;
    bool opens;
  };
  for (const Case& c : {Case{"", true}, Case{"a", true}, Case{"a/b", true}, Case{"link", false},
                        Case{"a/inner", false}, Case{"a/../link", false}, Case{"..", false},
                        Case{"missing", false}}) {
    EXPECT_EQ(bool(platform::OpenFolderBelow(top.value(), c.relative)), c.opens) << c.relative;
  }
}

TEST(FolderTest, ARenameStaysInTheFolderThatWasOpenedWhenItIsSwappedForALink) {
  TempDir dir;
  dir.Write("site/sub/Page.HTM", "ours");
  dir.Write("victim/Page.HTM", "not ours");
  platform::Result<platform::Folder> top = platform::OpenFolder(dir / "site");
  ASSERT_TRUE(top);
  platform::Result<platform::Folder> sub = platform::OpenFolderBelow(top.value(), "sub");
  ASSERT_TRUE(sub);
  // Another user swaps the folder for a link to a folder of theirs choosing.
  fs::rename(dir / "site/sub", dir / "site/moved");
  fs::create_directory_symlink(dir / "victim", dir / "site/sub");

  ASSERT_TRUE(platform::RenameInFolder(sub.value(), "Page.HTM", "page.htm"));

  EXPECT_EQ(ReadFile(dir / "site/moved/page.htm"), "ours");
  EXPECT_EQ(ReadFile(dir / "victim/Page.HTM"), "not ours");
  EXPECT_FALSE(fs::exists(dir / "victim/page.htm"));
}

TEST(FolderTest, RenameInFolderNeverReplacesAndNamesBothPaths) {
  TempDir dir;
  dir.Write("About.html", "upper");
  dir.Write("about.html", "lower");
  platform::Result<platform::Folder> top = platform::OpenFolder(dir.path());
  ASSERT_TRUE(top);
  platform::Status renamed = platform::RenameInFolder(top.value(), "About.html", "about.html");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().code, EEXIST);
  EXPECT_EQ(renamed.error().Describe(), "cannot rename " + (dir / "About.html") + " to " +
                                            (dir / "about.html") + ": File exists");
  EXPECT_EQ(ReadFile(dir / "About.html"), "upper");
}

}  // namespace
