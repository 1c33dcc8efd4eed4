#include "platform/PathText.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "TempDir.h"
#include "platform/Fd.h"
#include "platform/Files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

struct InsideCase {
  const char* path;
  const char* folder;
  bool inside, below;
};

TEST(PathTextTest, InsideAndBelowCompareWholeNames) {
  const InsideCase cases[] = {
      {"/a/b", "/a/b", true, false},   {"/a/b/c", "/a/b", true, true},
      {"/a/bc", "/a/b", false, false}, {"/a", "/a/b", false, false},
      {"/a/b/c/d", "/a", true, true},  {"/x", "/", true, true},
      {"/", "/", true, false},         {"relative", "/", false, false},
      {"/a/b/", "/a/b", true, false},  {"", "/a", false, false},
  };
  for (const InsideCase& c : cases) {
    EXPECT_EQ(platform::IsInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
    EXPECT_EQ(platform::IsBelow(c.path, c.folder), c.below) << c.path << " below " << c.folder;
  }
}

TEST(RenamedPathsTest, PathsGoForwardAndBackThroughTheRenames) {
  const std::vector<std::pair<std::string, std::string>> renames = {
      {"/s/A/B/Page.HTM", "/s/A/B/page.htm"}, {"/s/A/B", "/s/A/b"}, {"/s/A", "/s/a"}};
  struct Case {
    const char* before;
    const char* after;
  };
  for (const Case& c : {Case{"/s/A/B/Page.HTM", "/s/a/b/page.htm"}, Case{"/s/A/B", "/s/a/b"},
                        Case{"/s/A/Other.htm", "/s/a/Other.htm"}, Case{"/s/AB", "/s/AB"},
                        Case{"/s/A/B/Page.HTML", "/s/a/b/Page.HTML"}, Case{"/s", "/s"}}) {
    EXPECT_EQ(platform::PathAfterRenames(c.before, renames), c.after) << c.before;
    EXPECT_EQ(platform::PathBeforeRenames(c.after, renames), c.before) << c.after;
  }
}

TEST(CommonFolderTest, IsTheDeepestFolderHoldingEveryPath) {
  TempDir dir;
  dir.Write("site/a/page.htm", "x");
  dir.Write("site/b/c/page.htm", "x");
  const std::string site = platform::NormalPath(dir / "site");
  EXPECT_EQ(platform::CommonFolder({dir / "site"}), site);
  EXPECT_EQ(platform::CommonFolder({dir / "site/"}), site);
  EXPECT_EQ(platform::CommonFolder({dir / "site/a/page.htm"}), site + "/a");
  EXPECT_EQ(platform::CommonFolder({dir / "site/a/page.htm", dir / "site/b/c/page.htm"}), site);
  EXPECT_EQ(platform::CommonFolder({dir / "site/a", dir / "site/b/c"}), site);
  EXPECT_EQ(platform::CommonFolder({dir / "site/a/../b/c/page.htm"}), site + "/b/c");
  EXPECT_EQ(platform::CommonFolder({"/", dir / "site"}), "/");
  EXPECT_EQ(platform::CommonFolder({}), platform::NormalPath(fs::current_path().string()));
}

TEST(LeadsToFolderTest, FollowsSymbolicLinks) {
  TempDir dir;
  dir.Write("folder/file.htm", "x");
  fs::create_symlink("folder", dir / "to-folder");
  fs::create_symlink("folder/file.htm", dir / "to-file");
  fs::create_symlink("nowhere", dir / "dangling");
  struct Case {
    const char* name;
    bool folder;
  };
  for (const Case& c :
       {Case{"folder", true}, Case{"to-folder", true}, Case{"folder/file.htm", false},
        Case{"to-file", false}, Case{"dangling", false}, Case{"missing", false}})
    EXPECT_EQ(platform::LeadsToFolder(dir / c.name), c.folder) << c.name;
}

TEST(PathTextTest, NamesAreThoseBetweenTheSlashes) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(platform::NamesOf("/a//b/c/"), (Names{"a", "b", "c"}));
  EXPECT_EQ(platform::NamesOf("rel/x"), (Names{"rel", "x"}));
  EXPECT_EQ(platform::NamesOf("/"), Names{});
  EXPECT_EQ(platform::NamesOf(""), Names{});
  std::vector<std::string_view> below{"kept"};
  platform::AddNamesBelow("/site/docs//page.htm", 5, below);
  EXPECT_EQ(Names(below.begin(), below.end()), (Names{"kept", "docs", "page.htm"}));
}

bool IsOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

TEST(FdTest, ClosesOnceWhenItsLastOwnerGoes) {
  int raw = -1;
  {
    platform::Fd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    raw = fd.get();
    platform::Fd moved = std::move(fd);
    EXPECT_FALSE(fd.valid());
    EXPECT_EQ(moved.get(), raw);
    EXPECT_TRUE(IsOpen(raw));
  }
  EXPECT_FALSE(IsOpen(raw));

  platform::Fd released(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int kept = released.Release();
  EXPECT_TRUE(IsOpen(kept));
  EXPECT_EQ(released.Close(), 0);  // nothing held: nothing closed
  EXPECT_TRUE(IsOpen(kept));
  platform::Fd again(kept);
  EXPECT_EQ(again.Close(), 0);
  EXPECT_FALSE(IsOpen(kept));
}

}  // namespace
