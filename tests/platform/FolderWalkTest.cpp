#include "platform/FolderWalk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace
