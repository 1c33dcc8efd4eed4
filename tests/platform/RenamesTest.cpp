// A rename that never replaces another file.
#include "platform/Renames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "vcl/core/Classes.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

// The two names differ only in case, so the test needs a file system that tells them apart.
TEST(MoveFileNoReplaceTest, NeverReplacesAnotherFile) {
  TempDir dir;
  const std::string from = dir.Write("About.html", "upper");
  const std::string to = dir.Write("about.html", "lower");
  EXPECT_EQ(platform::MoveFileNoReplace(from, to).error().code, EEXIST);
  EXPECT_EQ(ReadFile(from), "upper");
  EXPECT_EQ(ReadFile(to), "lower");

  const std::string free_name = dir / "free.html";
  // The source is still there because the first move failed, so the same call can now show that a
  // free name is accepted.
  EXPECT_TRUE(platform::MoveFileNoReplace(from, free_name));
  EXPECT_EQ(ReadFile(free_name), "upper");
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(platform::MoveFileNoReplace(dir / "gone.html", dir / "x.html").error().code, ENOENT);
}

TEST(RenameInFolderTest, ARenameStaysInTheFolderThatWasOpenedWhenItIsSwappedForALink) {
  TempDir dir;
  dir.Write("site/sub/Page.HTM", "ours");
  dir.Write("victim/Page.HTM", "not ours");
  // The handle is opened while site/sub is still the real folder; the test depends on this coming
  // before the swap.
  platform::Result<platform::Folder> top = platform::OpenFolderFollowingLinks(dir / "site");
  ASSERT_TRUE(top);
  platform::Result<platform::Folder> sub = platform::OpenFolderBelow(top.value(), "sub");
  ASSERT_TRUE(sub);
  // Another user swaps the folder for a link to a folder of theirs choosing.
  fs::rename(dir / "site/sub", dir / "site/moved");
  // From here the path site/sub leads to the victim folder, which has a Page.HTM of its own. A
  // rename that went by path would therefore succeed, on the wrong file.
  fs::create_directory_symlink(dir / "victim", dir / "site/sub");

  // The handle still stands for the folder now called site/moved, so the rename has to happen
  // there.
  ASSERT_TRUE(platform::RenameInFolder(sub.value(), "Page.HTM", "page.htm"));

  EXPECT_EQ(ReadFile(dir / "site/moved/page.htm"), "ours");
  EXPECT_EQ(ReadFile(dir / "victim/Page.HTM"), "not ours");
  EXPECT_FALSE(fs::exists(dir / "victim/page.htm"));
}

TEST(RenameInFolderTest, NeverReplacesAndNamesBothPaths) {
  TempDir dir;
  dir.Write("About.html", "upper");
  dir.Write("about.html", "lower");
  platform::Result<platform::Folder> top = platform::OpenFolderFollowingLinks(dir.path());
  ASSERT_TRUE(top);
  platform::Status renamed = platform::RenameInFolder(top.value(), "About.html", "about.html");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().code, EEXIST);
  // Only bare names were passed in, yet the message gives full paths, so the folder part comes
  // from the handle.
  EXPECT_EQ(vcl::Describe(renamed.error()), "cannot rename " + (dir / "About.html") + " to " +
                                                (dir / "about.html") + ": File exists");
  EXPECT_EQ(ReadFile(dir / "About.html"), "upper");
}

// What sits at the link's name when it is to be replaced: only the link that was read is
// replaced; anything put there since stays, and no new link is left beside it.
TEST(ReplaceLinkTest, ReplacesOnlyTheLinkThatWasRead) {
  struct Case {
    const char* name;
    void (*make)(const std::string& at);
    const char* reason;  // "" when the link is replaced
  };
  // The call below expects a link whose text is "Old.html" and is to make it "old.html". One row
  // meets that; the others put a different text, a regular file or nothing at the name.
  const Case cases[] = {
      {"TheLinkRead", [](const std::string& at) { fs::create_symlink("Old.html", at); }, ""},
      {"ALinkChangedMeanwhile", [](const std::string& at) { fs::create_symlink("Other.html", at); },
       "the link was changed meanwhile"},
      {"AFilePutThere", [](const std::string& at) { testing_support::WriteFile(at, "page"); },
       "it is no longer a symbolic link"},
      {"NothingThere", [](const std::string&) {}, "No such file or directory"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string at = dir / "Link.html";
    c.make(at);
    // Listed after `make` and before the call, so that a second entry left behind, or one lost,
    // shows up in the comparison at the end.
    const std::vector<std::string> before = dir.List();
    platform::Result<platform::Folder> folder = platform::OpenFolderFollowingLinks(dir.path());
    ASSERT_TRUE(folder) << c.name;
    platform::Status done =
        platform::ReplaceLink(folder.value(), "Link.html", "Old.html", "old.html");
    if (std::string(c.reason).empty()) {
      EXPECT_TRUE(done) << c.name << ": " << vcl::Describe(done.error());
      // This reads the link's own text, so it does not matter that old.html does not exist.
      EXPECT_EQ(fs::read_symlink(at).string(), "old.html") << c.name;
    } else {
      ASSERT_FALSE(done) << c.name;
      EXPECT_EQ(vcl::Describe(done.error()),
                "cannot re-point the link " + at + " at old.html: " + c.reason)
          << c.name;
    }
    // The list must be equal after a success too, since re-pointing changes what the link says and
    // not its name.
    EXPECT_EQ(dir.List(), before) << c.name << ": the name holds one entry, and nothing else";
  }
}

}  // namespace
