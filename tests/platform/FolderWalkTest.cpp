#include "platform/FolderWalk.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Child.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

TEST(PageNameTest, HtmAfterADotAndNotCompressed) {
  struct Case {
    const char* name;
    bool page;
  };
  const Case cases[] = {
      {"index.htm", true},
      {"Index.HTML", true},
      {"news.shtml", true},
      {"page.htm~", true},
      {"page.html.orig", true},
      {"a.b.xhtml", true},
      {"htm", false},
      {"readme.txt", false},
      {"html-notes", false},
      {"index.html.gz", false},
      {"INDEX.HTM.ZST", false},
      {"site.html.zip", false},
      {"page.htm.bz2", false},
      {"page.htm.xz", false},
      {"page.htm.br", false},
      {"page.htm.gz.orig", true},  // a backup of a compressed page is no longer compressed
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::IsPageName(c.name), c.page) << c.name;
}

// What the window's file list and the batch command take from a drop or a PATH: a file as
// named, a folder as its wanted files in byte order of path, found without following a link.
TEST(ExpandPathsTest, FilesAsNamedFoldersAsTheirPagesInByteOrder) {
  TempDir dir;
  const std::string named = dir.Write("notes.txt", "x");
  dir.Write("site/b.htm", "x");
  dir.Write("site/a/z.html", "x");
  dir.Write("site/B.htm", "x");
  dir.Write("site/style.css", "x");
  dir.Write("site/.a.htm.quillbrook-0123456789abcdef01234567", "x");
  fs::create_symlink(dir / "site/b.htm", dir / "site/c.htm");
  fs::create_directory_symlink(dir / "site/a", dir / "site/d");
  fs::create_directory_symlink(dir / "site", dir / "named-link");
  // A link being replaced when a run was interrupted: left over, not a link of the site.
  fs::create_symlink("b.htm", dir / "site/.c.htm.link-0123456789abcdef01234567");

  const platform::Expansion found = platform::ExpandPaths(
      {named, dir / "site", dir / "named-link", dir / "missing.htm"}, platform::IsPageName);

  std::vector<std::string> files, roots;
  for (const platform::ListedFile& f : found.files) {
    files.push_back(f.path);
    roots.push_back(f.root);
  }
  const std::string site = dir / "site", link = dir / "named-link";
  EXPECT_EQ(files, (std::vector<std::string>{named, site + "/B.htm", site + "/a/z.html",
                                             site + "/b.htm", link + "/B.htm", link + "/a/z.html",
                                             link + "/b.htm", dir / "missing.htm"}));
  EXPECT_EQ(roots, (std::vector<std::string>{"", site, site, site, link, link, link, ""}));

  std::vector<std::string> passed;
  for (const platform::Passed& p : found.passed) {
    passed.push_back(p.path);
    EXPECT_FALSE(p.failure) << p.path;
  }
  const std::string temp = "/.a.htm.quillbrook-0123456789abcdef01234567";
  const std::string temp_link = "/.c.htm.link-0123456789abcdef01234567";
  EXPECT_EQ(passed, (std::vector<std::string>{site + temp, site + temp_link, site + "/c.htm",
                                              site + "/d", link + temp, link + temp_link,
                                              link + "/c.htm", link + "/d"}));

  std::vector<std::string> links, link_roots;
  for (const platform::ListedFile& f : found.links) {
    links.push_back(f.path);
    link_roots.push_back(f.root);
  }
  EXPECT_EQ(links,
            (std::vector<std::string>{site + "/c.htm", site + "/d", link + "/c.htm", link + "/d"}));
  EXPECT_EQ(link_roots, (std::vector<std::string>{site, site, link, link}));
}

std::vector<std::string> PathsOf(const std::vector<platform::ListedFile>& files) {
  std::vector<std::string> paths;
  for (const platform::ListedFile& f : files)
    paths.push_back(f.path);
  return paths;
}

// A walk holds no descriptor per level: a tree 100 folders deep is walked whole by a process
// that may hold 32 files open.
TEST(ExpandPathsTest, ADeepTreeIsWalkedWithFewDescriptors) {
  constexpr int kDepth = 100;
  TempDir dir;
  std::string folder = dir / "site";
  std::vector<std::string> pages;
  for (int level = 0; level < kDepth; ++level) {
    folder += "/d";
    pages.push_back(dir.Write(folder.substr(dir.path().size() + 1) + "/p.html", "x"));
  }
  std::sort(pages.begin(), pages.end());

  const testing_support::ChildOutcome child =
      testing_support::RunInChild(testing_support::Isolation::kNone, [&] {
        testing_support::Record record{{"files", ""}, {"passed", ""}};
        const struct rlimit limit = {32, 32};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
          record["skip"] = std::string("setrlimit: ") + std::strerror(errno);
          return record;
        }
        const platform::Expansion found =
            platform::ExpandPaths({dir / "site"}, platform::IsPageName);
        for (const std::string& path : PathsOf(found.files))
          record["files"] += path + "\n";
        for (const platform::Passed& p : found.passed)
          record["passed"] += p.path + ": " + p.why + "\n";
        return record;
      });
  if (child.skipped)
    GTEST_SKIP() << child.skip_reason;
  std::string expected;
  for (const std::string& page : pages)
    expected += page + "\n";
  EXPECT_EQ(child.record.at("passed"), "");
  EXPECT_EQ(child.record.at("files"), expected);
}

// A folder swapped, after its parent's listing was read and before the walk goes into it, for
// another folder or for a link is passed over with the reason, as a folder that cannot be
// read is: nothing in it is listed. A listing's files are taken before its folders are walked,
// so the swap is made when the page after the folder is looked at.
TEST(ExpandPathsTest, AFolderSwappedBeforeTheWalkGoesInIsPassedOver) {
  struct Case {
    const char* what;
    std::function<void(const TempDir& dir)> swap;
  };
  const Case cases[] = {
      {"another folder",
       [](const TempDir& dir) {
         fs::rename(dir / "site/sub", dir / "old-sub");
         dir.Write("site/sub/planted.html", "x");
       }},
      {"a link to a folder",
       [](const TempDir& dir) {
         fs::rename(dir / "site/sub", dir / "old-sub");
         dir.Write("elsewhere/planted.html", "x");
         fs::create_directory_symlink(dir / "elsewhere", dir / "site/sub");
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("site/sub/inner.html", "x");
    const std::string trigger = dir.Write("site/z.html", "x");
    const platform::Expansion found =
        platform::ExpandPaths({dir / "site"}, [&](const std::string& name) {
          if (name == "z.html")
            c.swap(dir);
          return platform::IsPageName(name);
        });
    EXPECT_EQ(PathsOf(found.files), std::vector<std::string>{trigger}) << c.what;
    ASSERT_EQ(found.passed.size(), 1u) << c.what;
    EXPECT_EQ(found.passed[0].path, dir / "site/sub") << c.what;
    EXPECT_TRUE(found.passed[0].failure) << c.what;
    EXPECT_FALSE(found.passed[0].why.empty()) << c.what;
  }
}

}  // namespace
