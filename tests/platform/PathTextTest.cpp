/*
 * Checks rules on path text, the moving of paths forward and back through a list of renames, and
 * the ownership of a file descriptor. PathAfterRenames and PathBeforeRenames scan the list rename
 * by rename, and RenameIndex, built once from the same list, must answer as they do. Written cases
 * fix the right answers first, then generated lists compare the index with the scan over a whole
 * small tree. The tests of CommonFolder and LeadsToFolder make real files, since their answers
 * depend on what is a folder and where links lead.
 */
#include "platform/PathText.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TempDir.h"
#include "platform/Fd.h"
#include "platform/Files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// A folder is inside itself but not below itself, so a path that is below is also inside, but not
// the other way round.
struct InsideCase {
  const char* path;
  const char* folder;
  bool inside, below;
};

TEST(PathTextTest, InsideAndBelowCompareWholeNames) {
  // "/a/bc" begins with the text "/a/b" but goes on with a letter, not a slash, so it is another
  // name. The root already ends in its slash, so "/x" needs no second one. "/a/b/" has no name
  // after its slash and is the folder itself.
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
  // Each rename is written with the paths as they stand when its turn comes, here deepest first.
  // The page goes from /s/A/B/Page.HTM to /s/A/B/page.htm, then /s/A/b/page.htm, then
  // /s/a/b/page.htm.
  const std::vector<std::pair<std::string, std::string>> renames = {
      {"/s/A/B/Page.HTM", "/s/A/B/page.htm"}, {"/s/A/B", "/s/A/b"}, {"/s/A", "/s/a"}};
  struct Case {
    const char* before;
    const char* after;
  };
  // A rename moves a path only by whole names: /s/AB is not in /s/A, and Page.HTML is not the
  // renamed Page.HTM, so only its folders change. /s lies above every rename and stays.
  for (const Case& c : {Case{"/s/A/B/Page.HTM", "/s/a/b/page.htm"}, Case{"/s/A/B", "/s/a/b"},
                        Case{"/s/A/Other.htm", "/s/a/Other.htm"}, Case{"/s/AB", "/s/AB"},
                        Case{"/s/A/B/Page.HTML", "/s/a/b/Page.HTML"}, Case{"/s", "/s"}}) {
    EXPECT_EQ(platform::PathAfterRenames(c.before, renames), c.after) << c.before;
    // The way back undoes the last rename first: /s/a/b becomes /s/A/b and then /s/A/B.
    EXPECT_EQ(platform::PathBeforeRenames(c.after, renames), c.before) << c.after;
  }
}

// The index must move every path as the scan over every rename does, in both directions.
void ExpectIndexAgrees(const platform::RenameList& renames, const std::string& path) {
  // The path is asked in both directions even where the renames could not have led to it, since
  // the index must also agree with the scan on such paths.
  const platform::RenameIndex index(renames);
  EXPECT_EQ(index.After(path), platform::PathAfterRenames(path, renames)) << "after: " << path;
  EXPECT_EQ(index.Before(path), platform::PathBeforeRenames(path, renames)) << "before: " << path;
}

struct IndexCase {
  const char* what;
  platform::RenameList renames;
  // These pairs are checked forward only, because two paths may end at the same one: after the
  // renames of "Dir", both /s/Dir/p and /s/dir/p become /s/Dir/p.
  std::vector<std::pair<std::string, std::string>> moves;  // path before, path after
};

TEST(RenameIndexTest, MovesPathsAsTheRenamesInOrderDo) {
  // A rename acts once, at its turn. In the swap, /s/x/1 becomes /s/t/1 and then /s/y/1, while
  // /s/y/1 becomes /s/x/1 by the second rename and is not touched by the first, which is past.
  // Renaming "/" moves only the root itself, and a path with a slash at its end stays as it is.
  const IndexCase cases[] = {
      {"a folder and a file in it, the file first",
       {{"/s/A/F.htm", "/s/A/f.htm"}, {"/s/A", "/s/a"}},
       {{"/s/A/F.htm", "/s/a/f.htm"}, {"/s/A/G.htm", "/s/a/G.htm"}, {"/s/A", "/s/a"}}},
      {"a folder first, then a file by its new path",
       {{"/s/A", "/s/a"}, {"/s/a/F.htm", "/s/a/f.htm"}},
       {{"/s/A/F.htm", "/s/a/f.htm"}, {"/s/a/F.htm", "/s/a/f.htm"}}},
      {"nested folders, deepest first",
       {{"/s/A/B/C", "/s/A/B/c"}, {"/s/A/B", "/s/A/b"}, {"/s/A", "/s/a"}},
       {{"/s/A/B/C/x", "/s/a/b/c/x"}, {"/s/A/B/x", "/s/a/b/x"}, {"/s/A/Bx", "/s/a/Bx"}}},
      {"names that begin with another's name",
       {{"/s/a/b", "/s/a/B"}, {"/s/a/bc", "/s/a/BC"}},
       {{"/s/a/b", "/s/a/B"},
        {"/s/a/bc", "/s/a/BC"},
        {"/s/a/bc/d", "/s/a/BC/d"},
        {"/s/a/b/c", "/s/a/B/c"},
        {"/s/a/bcd", "/s/a/bcd"},
        {"/s/a/b.c", "/s/a/b.c"},
        {"/s/a/b/", "/s/a/b/"}}},
      {"a case-only rename and one to the old case again",
       {{"/s/Dir", "/s/dir"}, {"/s/dir", "/s/DIR"}, {"/s/DIR", "/s/Dir"}},
       {{"/s/Dir/p", "/s/Dir/p"}, {"/s/dir/p", "/s/Dir/p"}, {"/s/DIR", "/s/Dir"}}},
      {"a folder renamed away and back, a file renamed between",
       {{"/s/A", "/s/B"}, {"/s/B/f", "/s/B/g"}, {"/s/B", "/s/A"}},
       {{"/s/A/f", "/s/A/g"}, {"/s/A/h", "/s/A/h"}, {"/s/B/f", "/s/A/g"}}},
      {"two renames swap names through a third",
       {{"/s/x", "/s/t"}, {"/s/y", "/s/x"}, {"/s/t", "/s/y"}},
       {{"/s/x/1", "/s/y/1"}, {"/s/y/1", "/s/x/1"}, {"/s/t/1", "/s/y/1"}}},
      {"the root and a path with no slash",
       {{"/", "/r"}, {"rel", "REL"}},
       {{"/", "/r"}, {"/a", "/a"}, {"rel", "REL"}, {"rel/x", "REL/x"}}},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::RenameIndex index(c.renames);
    for (const auto& [before, after] : c.moves) {
      // The written answer is needed beside the comparison, which would also pass if the index and
      // the scan were wrong in the same way.
      EXPECT_EQ(index.After(before), after) << before;
      ExpectIndexAgrees(c.renames, before);
      ExpectIndexAgrees(c.renames, after);
    }
  }
}

// Every path of a small tree through many rename lists drawn from a fixed seed: renames of
// files and folders at any depth, to names that differ in case or are prefixes of others, some
// back to a name the list had before.
TEST(RenameIndexTest, AgreesWithTheScanOnGeneratedRenames) {
  const std::vector<std::string> names = {"a", "A", "ab", "b", "B"};
  std::vector<std::string> paths;
  std::vector<std::string> level = {"/s"};
  // Three levels of five names give 5 + 25 + 125 = 155 paths. "/s" itself is not among them, so it
  // is never renamed.
  for (int depth = 0; depth < 3; ++depth) {
    std::vector<std::string> next;
    for (const std::string& folder : level) {
      for (const std::string& name : names)
        next.push_back(folder + "/" + name);
    }
    // The level is copied into the paths before it is moved on as the parents of the next one;
    // after the move "next" has nothing left to copy.
    paths.insert(paths.end(), next.begin(), next.end());
    level = std::move(next);
  }
  // The standard fixes the numbers mt19937 gives for a seed, so a list that fails comes back in
  // the next run. The draws use a plain remainder because the library's distributions may differ
  // between platforms.
  std::mt19937 draw(20270102);
  for (int list = 0; list < 200; ++list) {
    platform::RenameList renames;
    const size_t count = 1 + draw() % 8;
    for (size_t i = 0; i < count; ++i) {
      // The path is drawn from the first tree, not from what earlier renames left, so a list may
      // rename a path that is gone, or onto a name in use. No files are behind it: only the text
      // has to move alike.
      const std::string& from = paths[draw() % paths.size()];
      // The folder stays and only the last name changes, sometimes to the name it already has.
      renames.emplace_back(from, platform::Join(platform::FolderOf(from), names[draw() % 5]));
    }
    const platform::RenameIndex index(renames);
    for (const std::string& path : paths) {
      ASSERT_EQ(index.After(path), platform::PathAfterRenames(path, renames)) << path;
      ASSERT_EQ(index.Before(path), platform::PathBeforeRenames(path, renames)) << path;
      // From a later rename on, as the scan over the rest of the list.
      const size_t first = draw() % (count + 1);
      // The start runs from 0, the whole list, to count, where no rename is left and the path must
      // come back unchanged.
      ASSERT_EQ(index.After(path, first),
                platform::PathAfterRenames(
                    path, platform::RenameList(renames.begin() + static_cast<long>(first),
                                               renames.end())))
          << path << " from rename " << first;
    }
  }
}

TEST(CommonFolderTest, IsTheDeepestFolderHoldingEveryPath) {
  TempDir dir;
  dir.Write("site/a/page.htm", "x");
  dir.Write("site/b/c/page.htm", "x");
  // The results are in normal form, so the expected folder is put into that form too.
  const std::string site = platform::NormalPath(dir / "site");
  EXPECT_EQ(platform::CommonFolder({dir / "site"}), site);
  EXPECT_EQ(platform::CommonFolder({dir / "site/"}), site);
  // A file counts by the folder that holds it, while a folder, as in the two lines above, counts
  // as itself.
  EXPECT_EQ(platform::CommonFolder({dir / "site/a/page.htm"}), site + "/a");
  EXPECT_EQ(platform::CommonFolder({dir / "site/a/page.htm", dir / "site/b/c/page.htm"}), site);
  EXPECT_EQ(platform::CommonFolder({dir / "site/a", dir / "site/b/c"}), site);
  // The ".." is resolved before the folders are compared, so "a" plays no part in the answer.
  EXPECT_EQ(platform::CommonFolder({dir / "site/a/../b/c/page.htm"}), site + "/b/c");
  EXPECT_EQ(platform::CommonFolder({"/", dir / "site"}), "/");
  // With no paths there is nothing to share, and the answer is the current folder.
  EXPECT_EQ(platform::CommonFolder({}), platform::NormalPath(fs::current_path().string()));
}

TEST(LeadsToFolderTest, FollowsSymbolicLinks) {
  TempDir dir;
  dir.Write("folder/file.htm", "x");
  // Link targets are relative to the folder that holds the link, so these lead into the temporary
  // folder whatever the current folder is.
  fs::create_symlink("folder", dir / "to-folder");
  fs::create_symlink("folder/file.htm", dir / "to-file");
  fs::create_symlink("nowhere", dir / "dangling");
  struct Case {
    const char* name;
    bool folder;
  };
  // A link that leads nowhere and a name that does not exist both give a plain false.
  for (const Case& c :
       {Case{"folder", true}, Case{"to-folder", true}, Case{"folder/file.htm", false},
        Case{"to-file", false}, Case{"dangling", false}, Case{"missing", false}})
    EXPECT_EQ(platform::LeadsToFolder(dir / c.name), c.folder) << c.name;
}

TEST(PathTextTest, NamesAreThoseBetweenTheSlashes) {
  using Names = std::vector<std::string>;
  // Doubled slashes and one at the end make no empty names, and neither does the root.
  EXPECT_EQ(platform::NamesOf("/a//b/c/"), (Names{"a", "b", "c"}));
  EXPECT_EQ(platform::NamesOf("rel/x"), (Names{"rel", "x"}));
  EXPECT_EQ(platform::NamesOf("/"), Names{});
  EXPECT_EQ(platform::NamesOf(""), Names{});
  std::vector<std::string_view> below{"kept"};
  // The 5 is the length of "/site", so the names are taken from the slash after it. They are added
  // behind the one already held.
  platform::AddNamesBelow("/site/docs//page.htm", 5, below);
  EXPECT_EQ(Names(below.begin(), below.end()), (Names{"kept", "docs", "page.htm"}));
}

// The kernel hands a closed number out again at a later open, so this tells about the old
// descriptor only while nothing else has been opened since.
bool IsOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

TEST(FdTest, ClosesOnceWhenItsLastOwnerGoes) {
  int raw = -1;
  {
    platform::Fd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    raw = fd.get();
    // The move leaves the first owner with nothing to close. Both go at the end of the block, and
    // only "moved" still holds the descriptor.
    platform::Fd moved = std::move(fd);
    EXPECT_FALSE(fd.valid());
    EXPECT_EQ(moved.get(), raw);
    EXPECT_TRUE(IsOpen(raw));
  }
  EXPECT_FALSE(IsOpen(raw));

  platform::Fd released(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  // Release gives the number away without closing it, so someone must take it over: here "again",
  // whose Close ends it.
  const int kept = released.Release();
  EXPECT_TRUE(IsOpen(kept));
  EXPECT_EQ(released.Close(), 0);  // nothing held: nothing closed
  EXPECT_TRUE(IsOpen(kept));
  platform::Fd again(kept);
  EXPECT_EQ(again.Close(), 0);
  EXPECT_FALSE(IsOpen(kept));
}

}  // namespace
