#include "check/Resolver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "TempDir.h"
#include "TestHelpers.h"
#include "platform/Files.h"
#include "platform/PathText.h"

namespace {

namespace fs = std::filesystem;
using check::Outcome;
using testing_support::TempDir;

// A site on disk, and a resolver with its root there.
class ResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"index.htm", "Guide.htm", "Read Me.htm", "docs/Index.HTM", "docs/Map.htm",
          "plain/index.html", "empty/.keep", "Images/Logo.gif", "twins/A.htm", "twins/a.HTM",
          "deep/er/Page.htm",
          // UTF-8 names, one with U+212A KELVIN SIGN, and a Windows-1251 one
          "uni/Новости.htm", "uni/Папка/Карта.htm", "uni/\u212Aelvin.htm", "uni/\xcd\xee.htm"})
      dir.Write(name, "x");
    fs::create_symlink("docs", dir / "linked");
    fs::create_symlink("Guide.htm", dir / "guide-link.htm");
    fs::create_symlink("nowhere.htm", dir / "dangling.htm");
    root = platform::NormalPath(dir.path());
  }

  check::Resolution Resolve(const std::string& value, const std::string& page_folder = "") {
    std::optional<check::LocalReference> ref = check::ParseLocalReference(value);
    EXPECT_TRUE(ref.has_value()) << value;
    return resolver.Resolve(page_folder.empty() ? root : root + "/" + page_folder, *ref);
  }

  TempDir dir;
  std::string root;
  check::Resolver resolver{platform::NormalPath(dir.path())};
};

struct ResolveCase {
  const char* value;
  const char* page_folder;
  Outcome outcome;
  const char* actual;  // from the root: the file for a case mismatch, the target above it
};

using testing_support::PrintableAscii;

void PrintTo(const ResolveCase& c, std::ostream* os) {
  *os << '"' << PrintableAscii(c.value) << "\" from \"" << c.page_folder << '"';
}

class ResolveTableTest : public ResolverTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveTableTest, ResolvesAsACaseSensitiveServerWould) {
  const ResolveCase& c = GetParam();
  check::Resolution r = Resolve(c.value, c.page_folder);
  EXPECT_EQ(r.outcome, c.outcome) << c.value << " from " << c.page_folder;
  if (c.outcome == Outcome::kCaseMismatch) {
    EXPECT_EQ(r.actual, root + "/" + c.actual);
  }
  // Above the root, the target is where the reference leads, never a path under the root.
  if (c.outcome == Outcome::kOutsideRoot) {
    EXPECT_EQ(r.target, platform::NormalPath(root + "/" + c.actual));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, ResolveTableTest,
    ::testing::Values(
        ResolveCase{"Guide.htm", "", Outcome::kFound, ""},
        ResolveCase{"guide.htm", "", Outcome::kCaseMismatch, "Guide.htm"},
        ResolveCase{"GUIDE.HTM", "", Outcome::kCaseMismatch, "Guide.htm"},
        ResolveCase{"nothing.htm", "", Outcome::kMissing, ""},
        ResolveCase{"Read%20Me.htm", "", Outcome::kFound, ""},
        ResolveCase{"read%20me.htm", "", Outcome::kCaseMismatch, "Read Me.htm"},
        ResolveCase{"images/logo.gif", "", Outcome::kCaseMismatch, "Images/Logo.gif"},
        ResolveCase{"Images/Logo.gif", "", Outcome::kFound, ""},
        ResolveCase{"Images/Nope.gif", "", Outcome::kMissing, ""},
        // Folders are served by index.htm or index.html.
        ResolveCase{"plain/", "", Outcome::kFound, ""},
        ResolveCase{"plain", "", Outcome::kFound, ""},
        ResolveCase{"Plain/", "", Outcome::kCaseMismatch, "plain/index.html"},
        ResolveCase{"docs/", "", Outcome::kCaseMismatch, "docs/Index.HTM"},
        ResolveCase{"empty/", "", Outcome::kMissing, ""}, ResolveCase{"/", "", Outcome::kFound, ""},
        ResolveCase{"Guide.htm/", "", Outcome::kMissing, ""},
        // A file on the way is no folder.
        ResolveCase{"Guide.htm/x.htm", "", Outcome::kMissing, ""},
        // Relative to the page's folder; climbing above the root leaves the site.
        ResolveCase{"Map.htm", "docs", Outcome::kFound, ""},
        ResolveCase{"../Guide.htm", "docs", Outcome::kFound, ""},
        ResolveCase{"../../Guide.htm", "deep/er", Outcome::kFound, ""},
        ResolveCase{"../../../../Guide.htm", "deep/er", Outcome::kOutsideRoot, "../../Guide.htm"},
        ResolveCase{"../x/../../Guide.htm", "docs", Outcome::kOutsideRoot, "../Guide.htm"},
        ResolveCase{"../../up.htm", "docs", Outcome::kOutsideRoot, "../up.htm"},
        ResolveCase{"../../Images/LOGO.gif", "deep/er", Outcome::kCaseMismatch, "Images/Logo.gif"},
        ResolveCase{"../ER/page.htm", "deep/er", Outcome::kCaseMismatch, "deep/er/Page.htm"},
        ResolveCase{"/docs/map.htm", "deep/er", Outcome::kCaseMismatch, "docs/Map.htm"},
        ResolveCase{"/Guide.htm", "deep/er", Outcome::kFound, ""},
        // Links are followed; a dangling one serves nothing.
        ResolveCase{"linked/Map.htm", "", Outcome::kFound, ""},
        ResolveCase{"guide-link.htm", "", Outcome::kFound, ""},
        ResolveCase{"dangling.htm", "", Outcome::kMissing, ""},
        // Two names that differ only in case: the first in byte order is named.
        ResolveCase{"twins/a.htm", "", Outcome::kCaseMismatch, "twins/A.htm"},
        // An escaped slash or NUL is in no file name.
        ResolveCase{"docs%2FMap.htm", "", Outcome::kMissing, ""},
        ResolveCase{"Guide%00.htm", "", Outcome::kMissing, ""},
        // UTF-8 names match by Unicode case folding, written or escaped.
        ResolveCase{"uni/Новости.htm", "", Outcome::kFound, ""},
        ResolveCase{"uni/новости.HTM", "", Outcome::kCaseMismatch, "uni/Новости.htm"},
        ResolveCase{"uni/%D0%BD%D0%BE%D0%B2%D0%BE%D1%81%D1%82%D0%B8.htm", "",
                    Outcome::kCaseMismatch, "uni/Новости.htm"},
        ResolveCase{"uni/ПАПКА/карта.htm", "", Outcome::kCaseMismatch, "uni/Папка/Карта.htm"},
        ResolveCase{"uni/kelvin.htm", "", Outcome::kCaseMismatch, "uni/\u212Aelvin.htm"},
        ResolveCase{"uni/Новостей.htm", "", Outcome::kMissing, ""},
        // A name that is not UTF-8 is matched as bytes, with ASCII letters in any case.
        ResolveCase{"uni/%CD%EE.htm", "", Outcome::kFound, ""},
        ResolveCase{"uni/%CD%EE.HTM", "", Outcome::kCaseMismatch, "uni/\xcd\xee.htm"},
        ResolveCase{"uni/%ED%EE.htm", "", Outcome::kMissing, ""}));

TEST_F(ResolverTest, ReadsEachFolderOnceHoweverOftenItIsReferenced) {
  for (int i = 0; i < 50; ++i)
    dir.Write("many/f" + std::to_string(i) + ".gif", "x");
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 60; ++i) {
      // Found, missing and case-mismatched names, from two different page folders.
      Resolve("many/f" + std::to_string(i) + ".gif");
      Resolve("../many/F" + std::to_string(i) + ".GIF", "docs");
    }
  }
  // The root and "many"; the page folder "docs" is never read, as nothing is looked up in it.
  EXPECT_EQ(resolver.FoldersRead(), 2u);
  EXPECT_EQ(Resolve("many/f7.gif").outcome, Outcome::kFound);
  EXPECT_EQ(Resolve("many/f57.gif").outcome, Outcome::kMissing);
  EXPECT_EQ(Resolve("../many/F7.GIF", "docs").outcome, Outcome::kCaseMismatch);
}

TEST_F(ResolverTest, APageOutsideTheRootResolvesFromItsOwnFolder) {
  TempDir other;
  other.Write("pages/Here.htm", "x");
  other.Write("There.htm", "x");
  const std::string folder = platform::NormalPath(other / "pages");
  auto resolve = [&](const char* value) {
    return resolver.Resolve(folder, *check::ParseLocalReference(value)).outcome;
  };
  EXPECT_EQ(resolve("Here.htm"), Outcome::kFound);
  EXPECT_EQ(resolve("../There.htm"), Outcome::kFound);
  EXPECT_EQ(resolve("../there.htm"), Outcome::kCaseMismatch);
  EXPECT_EQ(resolve("/Guide.htm"), Outcome::kFound);  // rooted: still the site's root
}

// A <base href> is held at the root, as a browser holds a URL at the server's root: one that
// climbs above it keeps apart where it leads, and the page's relative references through it
// are outside the root, whatever lies there.
TEST_F(ResolverTest, ABaseAboveTheRootIsHeldAtTheRoot) {
  const std::string above = platform::NormalPath(dir / "..");
  struct Case {
    const char* value;
    const char* page_folder;            // under the root
    std::optional<std::string> folder;  // nothing: off the site
    std::optional<std::string> above_root;
  };
  const Case cases[] = {
      {"docs/", "", root + "/docs", std::nullopt},
      {"docs/Map.htm", "", root + "/docs", std::nullopt},
      {"../", "docs", root, std::nullopt},
      {"/docs/", "deep/er", root + "/docs", std::nullopt},
      {"../outside/", "", root + "/outside", above + "/outside"},
      {"../../outside/x.htm", "docs", root + "/outside", above + "/outside"},
      {"/../outside/", "docs", root + "/outside", above + "/outside"},
      {"../docs/", "", root + "/docs", above + "/docs"},  // climbs out and back: still left
      {"http://example.org/", "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string page_folder = c.page_folder[0] ? root + "/" + c.page_folder : root;
    const std::optional<check::BaseFolder> base = check::BaseOf(page_folder, root, c.value);
    ASSERT_EQ(base.has_value(), c.folder.has_value()) << c.value;
    if (!base)
      continue;
    EXPECT_EQ(base->folder, *c.folder) << c.value;
    EXPECT_EQ(base->above_root, c.above_root) << c.value;
  }

  // A page outside the root has no root to hold it at: its base leads where it leads.
  TempDir other;
  const std::string folder = platform::NormalPath(other / "pages");
  const std::optional<check::BaseFolder> outside = check::BaseOf(folder, root, "../");
  ASSERT_TRUE(outside.has_value());
  EXPECT_EQ(outside->folder, platform::NormalPath(other.path()));
  EXPECT_EQ(outside->above_root, std::nullopt);
}

TEST_F(ResolverTest, AReferenceThroughABaseAboveTheRootIsOutsideIt) {
  TempDir sibling;  // beside the root, with a file the reference would match in another case
  sibling.Write("outside/Page.htm", "x");
  const std::string above = platform::NormalPath(sibling.path());
  const check::BaseFolder base{root, above + "/outside"};
  auto resolve = [&](const char* value) {
    return resolver.Resolve(base, *check::ParseLocalReference(value));
  };
  EXPECT_EQ(resolve("page.htm").outcome, Outcome::kOutsideRoot);
  EXPECT_EQ(resolve("page.htm").target, above + "/outside/page.htm");
  EXPECT_EQ(resolve("../x/").target, above + "/x/");
  EXPECT_EQ(resolve("Guide.htm").outcome, Outcome::kOutsideRoot);  // not the root's Guide.htm
  // A rooted reference does not go through the base.
  EXPECT_EQ(resolve("/Guide.htm").outcome, Outcome::kFound);
  EXPECT_EQ(resolve("/guide.htm").outcome, Outcome::kCaseMismatch);
}

TEST_F(ResolverTest, MatchNameTellsExactFromOneOrSeveralOtherCases) {
  using Match = check::Resolver::Match;
  struct Case {
    const char* folder;
    const char* name;
    bool want_folder;
    Match match;
    const char* actual;
  };
  for (const Case& c : {
           Case{"", "Guide.htm", false, Match::kExact, ""},
           Case{"", "GUIDE.HTM", false, Match::kOtherCase, "Guide.htm"},
           Case{"", "images", true, Match::kOtherCase, "Images"},
           Case{"", "guide.htm", true, Match::kNone, ""},  // a file, where a folder is wanted
           Case{"twins", "a.htm", false, Match::kSeveral, ""},
           Case{"twins", "A.htm", false, Match::kExact, ""},
           Case{"", "nothing.htm", false, Match::kNone, ""},
           Case{"uni", "НОВОСТИ.htm", false, Match::kOtherCase, "Новости.htm"},
           Case{"uni", "папка", true, Match::kOtherCase, "Папка"},
           Case{"uni", "KELVIN.htm", false, Match::kOtherCase, "\u212Aelvin.htm"},
       }) {
    std::string actual;
    const std::string folder = c.folder[0] ? root + "/" + c.folder : root;
    EXPECT_EQ(resolver.MatchName(folder, c.name, c.want_folder, &actual), c.match) << c.name;
    if (c.match == Match::kOtherCase) {
      EXPECT_EQ(actual, c.actual);
    }
  }
}

TEST_F(ResolverTest, CaseCollisionsAreTheGroupsOfEachFolderRead) {
  dir.Write("twins/b.htm", "x");
  dir.Write("twins/B.HTM", "x");
  dir.Write("twins/b.HTm", "x");
  dir.Write("twins/Ёж.htm", "x");
  dir.Write("twins/ёж.htm", "x");
  resolver.Note(root);
  EXPECT_TRUE(resolver.CaseCollisions().empty());  // the root has none
  resolver.Note(root + "/twins");
  using Groups = std::vector<std::pair<std::string, std::vector<std::string>>>;
  EXPECT_EQ(resolver.CaseCollisions(), (Groups{{root + "/twins", {"A.htm", "a.HTM"}},
                                               {root + "/twins", {"B.HTM", "b.HTm", "b.htm"}},
                                               {root + "/twins", {"Ёж.htm", "ёж.htm"}}}));
}

// A resolver told of renames to come resolves as it will once they are made, the disk left as
// it is.
TEST_F(ResolverTest, PretendedRenamesAreSeenAsMade) {
  resolver.Pretend({{root + "/Images/Logo.gif", root + "/Images/logo.gif"},
                    {root + "/Images", root + "/images"},
                    {root + "/docs/Index.HTM", root + "/docs/index.htm"},
                    {root + "/deep/er", root + "/deep/ER"}});
  struct Case {
    const char* value;
    Outcome outcome;
    const char* actual;
  };
  for (const Case& c :
       {Case{"images/logo.gif", Outcome::kFound, ""},
        Case{"Images/Logo.gif", Outcome::kCaseMismatch, "images/logo.gif"},
        Case{"docs/", Outcome::kFound, ""}, Case{"deep/ER/Page.htm", Outcome::kFound, ""},
        Case{"deep/er/Page.htm", Outcome::kCaseMismatch, "deep/ER/Page.htm"},
        Case{"Guide.htm", Outcome::kFound, ""}, Case{"images/nope.gif", Outcome::kMissing, ""}}) {
    check::Resolution r = Resolve(c.value);
    EXPECT_EQ(r.outcome, c.outcome) << c.value;
    if (c.outcome == Outcome::kCaseMismatch) {
      EXPECT_EQ(r.actual, root + "/" + c.actual) << c.value;
    }
  }
  EXPECT_TRUE(fs::exists(dir / "Images/Logo.gif"));
}

}  // namespace
