// Where a run finds its pages: a walked page from its walked folder, one name at a time and no
// link followed; a named page regardless of letter case, resolved once.
#include "platform/PagePlaces.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "TempDir.h"
#include "vcl/core/Classes.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// The folder is shared because several walked pages hold the same open root, and it must stay open
// as long as one of them needs it.
std::shared_ptr<const platform::Folder> Opened(const std::string& path) {
  platform::Result<platform::Folder> folder = platform::OpenFolderFollowingLinks(path);
  EXPECT_TRUE(folder);
  return std::make_shared<const platform::Folder>(std::move(folder).value());
}

// A failed read gives its description instead of the bytes, so a comparison that fails prints the
// reason.
std::string Read(const platform::Place& place) {
  std::string bytes;
  platform::Status read = platform::ReadPlaced(place, bytes);
  return read ? bytes : vcl::Describe(read.error());
}

TEST(PagePlacesTest, AWalkedPageIsReachedFromItsFolderAsFirstOpened) {
  TempDir dir;
  dir.Write("site/a/one.html", "one");
  dir.Write("site/a/two.html", "two");
  dir.Write("site/b/three.html", "three");
  dir.Write("victim/two.html", "victim");
  dir.Write("victim/three.html", "victim");
  const std::string site = dir / "site";
  const std::shared_ptr<const platform::Folder> root = Opened(site);
  platform::PagePlaces places;
  // The first argument of Find below is the position in this list: 0 for one.html, 1 for two.html,
  // 2 for three.html.
  places.AddWalked({{site + "/a/one.html", site, root},
                    {site + "/a/two.html", site, root},
                    {site + "/b/three.html", site, root}});
  // This lookup opens the folder "a", and it must come before the swap below. Nothing has yet
  // asked for "b".
  platform::Result<platform::Place> one = places.Find(0, site + "/a/one.html", "");
  ASSERT_TRUE(one);
  EXPECT_EQ(Read(one.value()), "one");
  EXPECT_EQ(one.value().path, site + "/a/one.html");

  // Both folders swapped for links to the victim's: "a" was opened before, "b" was not.
  for (const char* name : {"a", "b"}) {
    // A rename does not disturb a folder that is already open: the handle on "a" now leads to
    // "a.old", where two.html still holds "two".
    fs::rename(site + "/" + name, site + "/" + name + ".old");
    fs::create_directory_symlink(dir / "victim", site + "/" + name);
  }
  platform::Result<platform::Place> two = places.Find(1, site + "/a/two.html", "");
  ASSERT_TRUE(two);
  EXPECT_EQ(Read(two.value()), "two") << "the folder as first opened";
  // "b" is opened for the first time here, when its name is already a link, so the walk stops
  // there. The message names both the page and the folder that was swapped.
  platform::Result<platform::Place> three = places.Find(2, site + "/b/three.html", "");
  ASSERT_FALSE(three);
  EXPECT_EQ(vcl::Describe(three.error()), "Cannot open file " + site +
                                              "/b/three.html: the folder " + site +
                                              "/b on its way is now a symbolic link, which is not "
                                              "followed here");
  // The one open is that of "a": two.html used it again, and the refused "b" does not count.
  EXPECT_EQ(places.opens(), 1);
}

TEST(PagePlacesTest, APathNotBelowItsWalkedFolderIsRefused) {
  TempDir dir;
  dir.Write("site/page.html", "page");
  platform::PagePlaces places;
  // The first path lies beside the walked folder. The second begins with the folder's text and
  // even leads back into it, but it has ".." among its names and is refused too.
  for (const std::string& path : {dir / "other/page.html", dir / "site/../site/page.html"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(places.Below(Opened(dir / "site"), path));
  }
}

TEST(PagePlacesTest, ANamedPageIsFoundRegardlessOfCaseInTheFoldersAsOpened) {
  TempDir dir;
  dir.Write("Site/Sub/Page.html", "page");
  dir.Write("Site/Sub/Other.html", "other");
  // Two names that differ only in case can stand side by side only where the file system tells
  // case apart, which this test needs.
  dir.Write("Site/Twice.html", "1");
  dir.Write("Site/TWICE.html", "2");
  platform::PagePlaces places;
  // The search goes by the second path, in lower case, and the place found carries the names as
  // they are on disk. The lookups further down pass an unrelated first path, and their result
  // still follows the second.
  platform::Result<platform::Place> page =
      places.Named(dir / "SITE/SUB/PAGE.HTML", dir / "site/sub/page.html");
  ASSERT_TRUE(page) << vcl::Describe(page.error());
  EXPECT_EQ(page.value().path, dir / "Site/Sub/Page.html");
  EXPECT_EQ(page.value().folder->path(), dir / "Site/Sub");
  EXPECT_EQ(Read(page.value()), "page");
  ASSERT_TRUE(places.Named(dir / "SITE/SUB/OTHER.HTML", dir / "site/sub/other.html"));
  // The three listings are those of the temporary folder, "Site" and "Sub". OTHER.HTML lies in the
  // same folders and adds none.
  EXPECT_EQ(places.listings().reads(), 3) << "each folder on the way listed once";

  // The matches are expected in byte order, so TWICE comes before Twice, whatever order the folder
  // lists them in.
  platform::Result<platform::Place> twice = places.Named(dir / "x", dir / "site/twice.html");
  ASSERT_FALSE(twice);
  EXPECT_EQ(vcl::Describe(twice.error()),
            "Cannot open file " + (dir / "site/twice.html") +
                ": several files match it regardless of case: " + (dir / "Site/TWICE.html") + ", " +
                (dir / "Site/Twice.html") + ": ambiguous letter case");
  platform::Result<platform::Place> none = places.Named(dir / "x", dir / "site/none.html");
  ASSERT_FALSE(none);
  // No match at all is an ordinary missing file, kept apart from the ambiguous case above.
  EXPECT_EQ(none.error().code, ENOENT);
}

TEST(PagePlacesTest, ANamedLinkIsResolvedOnceAndItsFileIsBesideItsTarget) {
  TempDir dir;
  const std::string target = dir.Write("pages/page.html", "page");
  const std::string link = dir / "site/link.html";
  fs::create_directories(dir / "site");
  fs::create_symlink(target, link);
  platform::PagePlaces places;
  platform::Result<platform::Place> place = places.Find(0, link, link);
  ASSERT_TRUE(place);
  // The place keeps the path the user named, for messages, while FilePathOf gives the path of the
  // file the link led to.
  EXPECT_EQ(place.value().path, link);
  EXPECT_EQ(platform::FilePathOf(place.value()), target);
  fs::remove(link);
  // The new target does not exist, so a read that followed the link again would fail instead of
  // giving "page".
  fs::create_symlink(dir / "elsewhere.html", link);
  EXPECT_EQ(Read(place.value()), "page") << "the link as resolved at first";

  const std::string plain = dir.Write("site/plain.html", "plain");
  platform::Result<platform::Place> plain_place = places.Find(1, plain, plain);
  ASSERT_TRUE(plain_place);
  EXPECT_EQ(platform::FilePathOf(plain_place.value()), plain);
}

}  // namespace
