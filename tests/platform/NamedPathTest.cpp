// The way to a file the user named: each symbolic link on it followed only when it is the
// user's own (or the system's, root's in a folder no one else may write in), reached from a
// folder held open one name at a time, with names matched regardless of letter case.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Child.h"
#include "TempDir.h"
#include "platform/CasePaths.h"
#include "platform/PagePlaces.h"
#include "platform/Place.h"
#include "vcl/core/Classes.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

struct LinkRuleCase {
  const char* name;
  uid_t link_owner;
  uid_t holder_owner;
  mode_t holder_mode;
  uid_t euid;
  bool followed;
};

TEST(NamedPathTest, ALinkIsFollowedOnlyWhenNoOtherUserCanHavePutItThere) {
  const uid_t me = 1000, other = 65534;
  const LinkRuleCase cases[] = {
      {"the user's own link in another user's folder", me, other, 0777, me, true},
      {"another user's link in the user's folder", other, me, 0755, me, false},
      {"another user's link in its own folder", other, other, 0755, me, false},
      {"root's link in root's closed folder", 0, 0, 0755, me, true},
      {"root's link in root's group-writable folder", 0, 0, 0775, me, false},
      {"root's link in a world-writable sticky folder", 0, 0, 01777, me, false},
      {"root's link in another user's folder", 0, other, 0755, me, false},
      {"a link of nobody's, followed by root", other, other, 0755, 0, false},
      {"root's own link, followed by root", 0, other, 0777, 0, true},
  };
  for (const LinkRuleCase& c : cases) {
    struct stat link {
    }, holder{};
    link.st_uid = c.link_owner;
    link.st_mode = S_IFLNK | 0777;
    holder.st_uid = c.holder_owner;
    holder.st_mode = S_IFDIR | c.holder_mode;
    EXPECT_EQ(platform::MayFollowLink(link, holder, c.euid), c.followed) << c.name;
  }
}

std::shared_ptr<const platform::Folder> Open(const std::string& path) {
  platform::Result<platform::Folder> f = platform::OpenFolderFollowingLinks(path);
  EXPECT_TRUE(f);
  return std::make_shared<const platform::Folder>(std::move(f).value());
}

void GiveToNobody(const std::string& path) {
  ASSERT_EQ(::lchown(path.c_str(), testing_support::kNobody, testing_support::kNogroup), 0);
}

// site/ holds docs/page.html; beside it, outside, victim/page.html.
struct Tree {
  TempDir dir;
  std::string page = dir.Write("site/docs/page.html", "page");
  std::string victim = dir.Write("victim/page.html", "victim");
  std::shared_ptr<const platform::Folder> site = Open(dir / "site");
};

struct WalkCase {
  const char* name;
  // Makes the tree's way to `relative` below site/; true when nobody owns what it made.
  std::function<void(const Tree&)> make;
  std::string relative;
  bool fold_case;
  const char* bytes;   // what is read there; nullptr: refused
  const char* reason;  // part of the refusal
};

TEST(NamedPathTest, TheWayFromAnOpenFolderTakesOnlyTheLinksItMay) {
  const bool root = ::geteuid() == 0;
  const WalkCase cases[] = {
      {"a plain path", [](const Tree&) {}, "docs/page.html", false, "page", nullptr},
      {"a path in another letter case",
       [](const Tree& t) { t.dir.Write("site/Mixed/Page.HTML", "mixed"); }, "mixed/page.html", true,
       "mixed", nullptr},
      {"a path in another letter case, not matched unless asked",
       [](const Tree& t) { t.dir.Write("site/Mixed/Page.HTML", "mixed"); }, "mixed/page.html",
       false, nullptr, "No such file or directory"},
      {"the user's own link to a folder outside",
       [](const Tree& t) { fs::create_directory_symlink(t.dir / "victim", t.dir / "site/own"); },
       "own/page.html", false, "victim", nullptr},
      {"the user's own relative link that climbs out",
       [](const Tree& t) { fs::create_directory_symlink("../victim", t.dir / "site/up"); },
       "up/page.html", false, "victim", nullptr},
      {"the user's own link at the name",
       [](const Tree& t) { fs::create_symlink("docs/page.html", t.dir / "site/link.html"); },
       "link.html", false, "page", nullptr},
      {"another user's link to a folder",
       [](const Tree& t) {
         fs::create_directory_symlink(t.dir / "victim", t.dir / "site/theirs");
         GiveToNobody(t.dir / "site/theirs");
       },
       "theirs/page.html", false, nullptr, "site/theirs on its way belongs to another user"},
      {"another user's link at the name",
       [](const Tree& t) {
         fs::create_symlink(t.victim, t.dir / "site/docs/planted.html");
         GiveToNobody(t.dir / "site/docs/planted.html");
       },
       "docs/planted.html", false, nullptr, "planted.html on its way belongs to another user"},
      {"the user's link that leads to another user's",
       [](const Tree& t) {
         fs::create_directory_symlink(t.dir / "victim", t.dir / "site/theirs");
         GiveToNobody(t.dir / "site/theirs");
         fs::create_directory_symlink("theirs", t.dir / "site/mine");
       },
       "mine/page.html", false, nullptr, "site/theirs on its way belongs to another user"},
      {"a loop of links",
       [](const Tree& t) {
         fs::create_directory_symlink("b", t.dir / "site/a");
         fs::create_directory_symlink("a", t.dir / "site/b");
       },
       "a/page.html", false, nullptr, "Too many levels of symbolic links"},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!root && c.reason != nullptr &&
        std::string(c.reason).find("another user") != std::string::npos)
      continue;  // only root can give a link to nobody
    Tree t;
    c.make(t);
    platform::FolderListings listings;
    platform::Result<platform::Place> place = platform::ReachNamed(
        t.site, c.relative, {.shown = c.relative, .fold_case = c.fold_case ? &listings : nullptr});
    if (c.bytes == nullptr) {
      ASSERT_FALSE(place);
      EXPECT_NE(vcl::Describe(place.error()).find(c.reason), std::string::npos)
          << vcl::Describe(place.error());
      EXPECT_EQ(place.error().path, c.relative);
      continue;
    }
    ASSERT_TRUE(place) << vcl::Describe(place.error());
    std::string bytes;
    ASSERT_TRUE(platform::ReadPlaced(place.value(), bytes));
    EXPECT_EQ(bytes, c.bytes);
  }
}

// A style sheet, or anything else no one named, is reached with no link followed at all.
TEST(NamedPathTest, WithoutFollowingEvenTheUsersOwnLinkIsRefused) {
  Tree t;
  fs::create_directory_symlink(t.dir / "victim", t.dir / "site/own");
  fs::create_symlink(t.victim, t.dir / "site/own.css");
  for (const char* relative : {"own/page.html", "own.css"}) {
    SCOPED_TRACE(relative);
    platform::Result<platform::Place> place =
        platform::ReachNamed(t.site, relative, {.shown = relative, .follow_links = false});
    ASSERT_FALSE(place);
    EXPECT_NE(vcl::Describe(place.error()).find("symbolic link, which is not followed here"),
              std::string::npos)
        << vcl::Describe(place.error());
  }
}

// A page named below a folder the run works in is reached from that folder as it was opened:
// the folder's own path may change meanwhile.
TEST(NamedPathTest, APageNamedBelowAWorkFolderIsReachedFromIt) {
  Tree t;
  platform::PagePlaces places;
  places.AddWorkFolder(t.site);
  fs::rename(t.dir / "site", t.dir / "site.moved");
  fs::create_directory_symlink(t.dir / "victim", t.dir / "site");
  fs::create_directory(t.dir / "victim/docs");
  testing_support::WriteFile(t.dir / "victim/docs/page.html", "victim");

  platform::Result<platform::Place> place =
      places.Named(t.dir / "site/docs/page.html", t.dir / "site/docs/page.html");

  ASSERT_TRUE(place) << vcl::Describe(place.error());
  std::string bytes;
  ASSERT_TRUE(platform::ReadPlaced(place.value(), bytes));
  EXPECT_EQ(bytes, "page");
}

}  // namespace

// The folder of a named page is opened once for the pages in it; one swapped for a link after
// that is not followed for the next page: it is found in the folder as opened.
TEST(NamedPathTest, TheNextPageOfAFolderIsFoundInTheFolderAsOpened) {
  Tree t;
  const std::string other = t.dir.Write("site/docs/other.html", "other");
  t.dir.Write("victim/other.html", "victim");
  platform::PagePlaces places;

  platform::Result<platform::Place> first = places.Named(t.page, t.page);
  ASSERT_TRUE(first) << vcl::Describe(first.error());
  fs::rename(t.dir / "site/docs", t.dir / "site/docs.real");
  fs::create_directory_symlink(t.dir / "victim", t.dir / "site/docs");
  platform::Result<platform::Place> second = places.Named(other, other);

  ASSERT_TRUE(second) << vcl::Describe(second.error());
  std::string bytes;
  ASSERT_TRUE(platform::ReadPlaced(second.value(), bytes));
  EXPECT_EQ(bytes, "other");
  EXPECT_EQ(places.opens(), 1);
  // Another folder is reached anew: the link, of the user's own, is followed there.
  t.dir.Write("site/docs.real/sub/x.html", "x");
  platform::Result<platform::Place> third =
      places.Named(t.dir / "site/docs/sub/x.html", t.dir / "site/docs/sub/x.html");
  EXPECT_FALSE(third) << "site/docs now leads to the victim folder, which has no sub/";
}
