// A folder held open, and the names a folder holds.
#include "platform/Folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "Child.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Keeps the listing's own order, so comparing the result with a vector checks the order as well as
// the names.
std::vector<std::string> Names(const platform::FolderListing& listing) {
  std::vector<std::string> names;
  for (const platform::FolderEntry& e : listing.entries())
    names.push_back(e.name);
  return names;
}

TEST(FolderListingTest, NamesInByteOrderWithTheirTypesAndAnIndexRegardlessOfCase) {
  TempDir dir;
  dir.Write("site/b.htm", "b");
  dir.Write("site/a.htm", "a");
  dir.Write("site/A.htm", "A");
  dir.Write("site/Sub/page.htm", "p");
  // Bytes above 0x7f are compared as unsigned: 0xcf sorts after "l" (0x6c), which puts this name
  // last. Compared as signed chars it would come first.
  dir.Write("site/\xcf\xf0\xe8.htm", "latin-1");
  fs::create_symlink("a.htm", dir / "site/link.htm");

  platform::Result<platform::FolderListing> read = platform::ListFolderAt(dir / "site");

  ASSERT_TRUE(read);
  const platform::FolderListing& listing = read.value();
  // Capitals come before small letters, so "Sub" (0x53) stands between "A.htm" (0x41) and "a.htm"
  // (0x61).
  EXPECT_EQ(Names(listing), (std::vector<std::string>{"A.htm", "Sub", "a.htm", "b.htm", "link.htm",
                                                      "\xcf\xf0\xe8.htm"}));
  for (const platform::FolderEntry& e : listing.entries()) {
    if (e.type == 0)
      continue;  // a file system that does not tell the type
    // The link is reported as a link, not as the regular file a.htm it leads to.
    EXPECT_EQ(e.type, e.name == "Sub"        ? S_IFDIR
                      : e.name == "link.htm" ? S_IFLNK
                                             : S_IFREG)
        << e.name;
  }
  // IndexOf matches the exact bytes and gives the place in the sorted entries: A.htm is 0, Sub 1,
  // a.htm 2. "A.HTM" is therefore not found, though two names equal it once case is folded.
  EXPECT_EQ(listing.IndexOf("a.htm"), 2u);
  EXPECT_EQ(listing.IndexOf("A.HTM"), std::nullopt);
  // Names that differ only in case are all returned, in listing order, so a caller can tell an
  // ambiguous name from a unique one.
  EXPECT_EQ(listing.NamesMatching("a.htm"), (std::vector<std::string>{"A.htm", "a.htm"}));
  EXPECT_EQ(listing.NamesMatching("sub"), std::vector<std::string>{"Sub"});
  // Only ASCII letters are folded.
  EXPECT_EQ(listing.NamesMatching("\xcf\xf0\xe8.htm"),
            std::vector<std::string>{"\xcf\xf0\xe8.htm"});
  EXPECT_TRUE(listing.Folded("missing.htm").empty());
}

TEST(FolderListingTest, AnOpenFolderIsListedWhereverItIsNowAndAsOftenAsAsked) {
  TempDir dir;
  dir.Write("site/page.htm", "p");
  platform::Result<platform::Folder> site = platform::OpenFolderFollowingLinks(dir / "site");
  ASSERT_TRUE(site);
  // The path the folder was opened by no longer exists, so the listing can succeed only through
  // the open folder itself.
  fs::rename(dir / "site", dir / "moved");
  // Reading a directory moves the position of its descriptor. The second round fails if a listing
  // starts where the one before ended.
  for (int round = 0; round < 2; ++round) {
    platform::Result<platform::FolderListing> read = platform::ListFolder(site.value());
    ASSERT_TRUE(read);
    EXPECT_EQ(Names(read.value()), std::vector<std::string>{"page.htm"});
  }
}

TEST(FolderListingTest, AFolderThatCannotBeReadFailsNamingIt) {
  TempDir dir;
  const std::string file = dir.Write("page.htm", "p");
  // One path leads nowhere and the other to a regular file. Both must fail at the opening step,
  // with the path as it was given.
  for (const std::string& path : {dir / "missing", file}) {
    platform::Result<platform::FolderListing> read = platform::ListFolderAt(path);
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(read.error().op, platform::Op::kOpen);
    EXPECT_EQ(read.error().path, path);
  }
}

TEST(OpenFolderTest, TheUsersFolderIsReachedThroughALinkAndAFolderBelowIsNot) {
  TempDir dir;
  dir.Write("real/sub/page.htm", "p");
  fs::create_directory_symlink("real", dir / "named");
  // The link leads to sub, which opens by its own name, so a refusal of inner can only be due to
  // the link.
  fs::create_directory_symlink("sub", dir / "real/inner");
  platform::Result<platform::Folder> named = platform::OpenFolderFollowingLinks(dir / "named");
  ASSERT_TRUE(named);
  // The folder keeps the path it was named by, not the link's target, and the paths in later
  // errors are built on it.
  EXPECT_EQ(named.value().path(), dir / "named");
  EXPECT_TRUE(platform::OpenFolderBelow(named.value(), "sub"));
  platform::Result<platform::Folder> inner = platform::OpenFolderBelow(named.value(), "inner");
  ASSERT_FALSE(inner);
  // Systems differ in the code for a link met where a folder is opened without following links, so
  // either is accepted.
  EXPECT_TRUE(inner.error().code == ELOOP || inner.error().code == ENOTDIR) << inner.error().code;
  EXPECT_EQ(inner.error().path, dir / "named/inner");
}

TEST(OpenFolderTest, OpeningBelowANamedFolderFollowsNoLink) {
  TempDir dir;
  dir.Write("site/a/b/page.htm", "x");
  dir.Write("elsewhere/page.htm", "y");
  fs::create_directory_symlink(dir / "elsewhere", dir / "site/link");
  fs::create_directory_symlink(dir / "elsewhere", dir / "site/a/inner");
  platform::Result<platform::Folder> top = platform::OpenFolderFollowingLinks(dir / "site");
  ASSERT_TRUE(top);
  struct Case {
    // A std::string keeps its length past a NUL. As a char pointer, "a\0b" would be tested as "a",
    // which opens.
    std::string relative;
    bool opens;
  };
  using namespace std::string_literals;
  // A NUL byte cuts the name the system is given: "..\0x" would be "..", "a\0b" would be "a".
  for (const Case& c :
       {Case{"", true}, Case{"a", true}, Case{"a/b", true}, Case{"link", false},
        Case{"a/inner", false}, Case{"a/../link", false}, Case{"..", false}, Case{"missing", false},
        Case{"..\0x"s, false}, Case{"a/..\0/a"s, false}, Case{"a\0b"s, false}, Case{".", false},
        Case{"a/./b", false}, Case{"a//b", false}, Case{"/a", false}}) {
    // The empty name opens the top folder itself. "a/./b" and "a//b" are refused although the
    // system would take both to a/b: names are checked as written, not tidied first.
    EXPECT_EQ(bool(platform::OpenFolderBelow(top.value(), c.relative)), c.opens)
        << testing_support::PrintableAscii(c.relative);
  }
}

// A folder we may write in but not list is still opened to save in, by name only: it is
// neither listed nor flushed.
TEST(OpenFolderTest, AFolderToSaveInThatCannotBeListedIsOpenedByNameOnly) {
  TempDir dir(TempDir::Reach::kOthers);
  const std::string drop = dir / "drop";
  fs::create_directory(drop);
  const bool root = ::geteuid() == 0;
  if (root) {
    // The owner bits of the mode set next must apply to the user the child acts as, so root hands
    // the folder over. Without root the folder already belongs to the user running the test.
    ASSERT_EQ(::chown(drop.c_str(), testing_support::kNobody, testing_support::kNogroup), 0);
  }
  // Write and search without read: files can be made and reached by name, but the names cannot be
  // listed.
  ASSERT_EQ(::chmod(drop.c_str(), 0300), 0);
  testing_support::ChildOutcome child =
      testing_support::RunInChild(testing_support::Isolation::kNone, [&] {
        testing_support::ActingAsNobody who(root);  // root would list it anyway
        testing_support::Record r;
        platform::Result<platform::Folder> folder = platform::OpenFolderToSaveIn(drop);
        // The outcomes travel back as text and are checked in the parent. Testing the folder first
        // in the next two lines keeps a failed open from having its value read.
        r["opened"] = folder ? "yes" : "no";
        r["readable"] = folder && folder.value().readable() ? "yes" : "no";
        r["listed"] = folder && platform::ListFolder(folder.value()) ? "yes" : "no";
        return r;
      });
  ::chmod(drop.c_str(), 0700);
  EXPECT_EQ(child.record["opened"], "yes");
  EXPECT_EQ(child.record["readable"], "no");
  EXPECT_EQ(child.record["listed"], "no");
  // A folder that can be read is opened readable, so opening by name only is kept for those that
  // cannot.
  platform::Result<platform::Folder> readable = platform::OpenFolderToSaveIn(dir.path());
  ASSERT_TRUE(readable);
  EXPECT_TRUE(readable.value().readable());
  // A missing folder still fails with the system's own code.
  EXPECT_EQ(platform::OpenFolderToSaveIn(dir / "missing").error().code, ENOENT);
}

}  // namespace
