/*
 * Checks how references in a site's pages are matched against files on disk and how the results
 * are reported. The resolver tests build a small tree in a temporary folder, parse a reference,
 * resolve it from a page's folder and compare the outcome, with case differences told apart from
 * missing files. Separate tests cover the common folder of several paths, the JSON string escaping
 * and the text and JSON forms of a finding. The last tests run whole pages through the checker,
 * whose callbacks collect findings and errors in the order they are reported, and then read its
 * summary.
 */
#include "check/SiteCheck.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "TempDir.h"
#include "TestHelpers.h"

namespace {

namespace fs = std::filesystem;
using check::Outcome;
using testing_support::TempDir;

// A site on disk, and a resolver with its root there.
class ResolverTest : public ::testing::Test {
 protected:
  // Runs before each test, after the resolver member has already been built on the still empty
  // folder. That order works because folders are read only when a reference is looked up in them.
  void SetUp() override {
    for (const char* name : {"index.htm", "Guide.htm", "Read Me.htm", "docs/Index.HTM",
                             "docs/Map.htm", "plain/index.html", "empty/.keep", "Images/Logo.gif",
                             "twins/A.htm", "twins/a.HTM", "deep/er/Page.htm"})
      dir.Write(name, "x");
    // The link targets are relative, so the system takes them from the folder holding the link:
    // "linked" leads to docs in the same temporary tree.
    fs::create_symlink("docs", dir / "linked");
    fs::create_symlink("Guide.htm", dir / "guide-link.htm");
    fs::create_symlink("nowhere.htm", dir / "dangling.htm");
    // Normalized in the same way as the resolver's own root, so that paths it returns can be
    // compared with this one as plain strings.
    root = check::NormalPath(dir.path());
  }

  // Parses the value and resolves it as if it stood in a page in the given folder. The folder is
  // written relative to the root, and an empty one means the root itself, which avoids a trailing
  // slash in the path.
  check::Resolution Resolve(const std::string& value, const std::string& page_folder = "") {
    std::optional<check::LocalReference> ref = check::ParseLocalReference(value);
    EXPECT_TRUE(ref.has_value()) << value;
    return resolver.Resolve(page_folder.empty() ? root : root + "/" + page_folder, *ref);
  }

  // Must stay declared before the resolver, whose initializer calls dir.path(); members are built
  // in order of declaration.
  TempDir dir;
  std::string root;
  check::Resolver resolver{check::NormalPath(dir.path())};
};

struct ResolveCase {
  const char* value;
  const char* page_folder;
  Outcome outcome;
  const char* actual;  // below the root, for a case mismatch
};

using testing_support::Printable;

// GoogleTest finds this through the argument's namespace and uses it to describe a failing case;
// without it the struct would be shown as raw bytes. It must stay in the same namespace as
// ResolveCase.
void PrintTo(const ResolveCase& c, std::ostream* os) {
  *os << '"' << Printable(c.value) << "\" from \"" << c.page_folder << '"';
}

// Adds the table's parameter to the fixture, so each row gets a freshly written tree and a
// resolver that has read nothing yet.
class ResolveTableTest : public ResolverTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveTableTest, ResolvesAsACaseSensitiveServerWould) {
  const ResolveCase& c = GetParam();
  check::Resolution r = Resolve(c.value, c.page_folder);
  EXPECT_EQ(r.outcome, c.outcome) << c.value << " from " << c.page_folder;
  if (c.outcome == Outcome::kCaseMismatch) {
    // The resolver reports the real name as a full path, while the table holds just the part below
    // the root. For "guide.htm" the expected path is the root followed by "/Guide.htm".
    EXPECT_EQ(r.actual, root + "/" + c.actual);
  }
}

// A case mismatch can come from a folder, a file or the index page that a folder stands for.
// "../ER/page.htm" from deep/er becomes deep/ER/page.htm, which differs in case from
// deep/er/Page.htm in two parts. "../../../../Guide.htm" from the same folder has two levels to
// climb, and the other two steps have no effect at the root. "twins/a.htm" equals neither file
// exactly, and "A" sorts before "a" in bytes, so A.htm is named.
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
        // Relative to the page's folder, climbing no higher than the root.
        ResolveCase{"Map.htm", "docs", Outcome::kFound, ""},
        ResolveCase{"../Guide.htm", "docs", Outcome::kFound, ""},
        ResolveCase{"../../../../Guide.htm", "deep/er", Outcome::kFound, ""},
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
        ResolveCase{"Guide%00.htm", "", Outcome::kMissing, ""}));

TEST_F(ResolverTest, ReadsEachFolderOnceHoweverOftenItIsReferenced) {
  // These files have to exist before the first lookup in "many", since its listing is read once
  // and then reused.
  for (int i = 0; i < 50; ++i)
    dir.Write("many/f" + std::to_string(i) + ".gif", "x");
  for (int round = 0; round < 3; ++round) {
    // Only f0 to f49 exist, so 50 to 59 are misses. They show that a name not found does not cause
    // the folder to be read again.
    for (int i = 0; i < 60; ++i) {
      // Found, missing and case-mismatched names, from two different page folders.
      Resolve("many/f" + std::to_string(i) + ".gif");
      Resolve("../many/F" + std::to_string(i) + ".GIF", "docs");
    }
  }
  // The root and "many"; the page folder "docs" is never read, as nothing is looked up in it.
  EXPECT_EQ(resolver.FoldersRead(), 2u);
  // After 360 lookups, the answers from the kept listings must still be right: f7 exists, f57 is
  // past the last file, and F7.GIF differs only in case.
  EXPECT_EQ(Resolve("many/f7.gif").outcome, Outcome::kFound);
  EXPECT_EQ(Resolve("many/f57.gif").outcome, Outcome::kMissing);
  EXPECT_EQ(Resolve("../many/F7.GIF", "docs").outcome, Outcome::kCaseMismatch);
}

// The root stops the climbing of pages below it, but a page elsewhere can go up from its own
// folder: "../There.htm" from pages is found beside that folder.
TEST_F(ResolverTest, APageOutsideTheRootResolvesFromItsOwnFolder) {
  TempDir other;
  other.Write("pages/Here.htm", "x");
  other.Write("There.htm", "x");
  const std::string folder = check::NormalPath(other / "pages");
  // Calls the resolver directly, because the fixture's Resolve puts the site's root in front of
  // the page folder.
  auto resolve = [&](const char* value) {
    return resolver.Resolve(folder, *check::ParseLocalReference(value)).outcome;
  };
  EXPECT_EQ(resolve("Here.htm"), Outcome::kFound);
  EXPECT_EQ(resolve("../There.htm"), Outcome::kFound);
  EXPECT_EQ(resolve("../there.htm"), Outcome::kCaseMismatch);
  EXPECT_EQ(resolve("/Guide.htm"), Outcome::kFound);  // rooted: still the site's root
}

// A file counts by the folder it lies in and a folder by itself, so the paths are created on disk
// first. For site/a/page.htm and site/b/c/page.htm the folders are site/a and site/b/c, which
// share site.
TEST(CommonFolderTest, IsTheDeepestFolderHoldingEveryPath) {
  TempDir dir;
  dir.Write("site/a/page.htm", "x");
  dir.Write("site/b/c/page.htm", "x");
  const std::string site = check::NormalPath(dir / "site");
  EXPECT_EQ(check::CommonFolder({dir / "site"}), site);
  EXPECT_EQ(check::CommonFolder({dir / "site/"}), site);
  EXPECT_EQ(check::CommonFolder({dir / "site/a/page.htm"}), site + "/a");
  EXPECT_EQ(check::CommonFolder({dir / "site/a/page.htm", dir / "site/b/c/page.htm"}), site);
  EXPECT_EQ(check::CommonFolder({dir / "site/a", dir / "site/b/c"}), site);
  EXPECT_EQ(check::CommonFolder({dir / "site/a/../b/c/page.htm"}), site + "/b/c");
  EXPECT_EQ(check::CommonFolder({"/", dir / "site"}), "/");
  // With no paths at all, the result is the current directory.
  EXPECT_EQ(check::CommonFolder({}), check::NormalPath(fs::current_path().string()));
}

TEST(JsonStringTest, EscapesWhatJsonRequires) {
  EXPECT_EQ(check::JsonString(""), "\"\"");
  EXPECT_EQ(check::JsonString("a\"b\\c/d"), "\"a\\\"b\\\\c/d\"");
  EXPECT_EQ(check::JsonString("\n\r\t\b\f"), "\"\\n\\r\\t\\b\\f\"");
  // The length is given because the text starts with a NUL, at which a string built from the
  // pointer alone would end.
  EXPECT_EQ(check::JsonString(std::string("\0\x01\x1f\x7f", 4)), "\"\\u0000\\u0001\\u001f\x7f\"");
  EXPECT_EQ(check::JsonString("\xd0\x9d\xe2\x82\xac"), "\"\xd0\x9d\xe2\x82\xac\"");
}

// Bytes that form no valid UTF-8 are carried as the characters with the same numbers, so the
// output still parses and the original bytes can be recovered.
TEST(JsonStringTest, KeepsEveryByteOfTextThatIsNotUtf8) {
  // Windows-1251 bytes, a cut-short sequence, an overlong one and a surrogate.
  for (const std::string& bytes :
       {std::string("\xcd\xee\xe2\xee\xf1\xf2\xe8.htm"), std::string("a\xd0"),
        std::string("\xc0\xaf"), std::string("\xed\xa0\x80\xd0\x9d")}) {
    const std::string json = check::JsonString(bytes);
    nlohmann::json parsed = nlohmann::json::parse(json);  // throws on invalid UTF-8
    // Decoding the characters below U+0100 back to bytes gives the input again, except where
    // the input held real UTF-8.
    std::string text = parsed.get<std::string>();
    EXPECT_FALSE(text.empty());
    std::string back;
    for (size_t i = 0; i < text.size();) {
      auto c = static_cast<unsigned char>(text[i]);
      // Lead bytes up to 0xC3 start the two-byte forms of U+0080 to U+00FF. Byte 0xCD travels as
      // U+00CD, encoded C3 8D, and (0x03 << 6) | 0x0D gives 0xCD back.
      if ((c & 0xE0) == 0xC0 && c <= 0xC3) {
        back += static_cast<char>(((c & 0x03) << 6) | (text[i + 1] & 0x3F));
        i += 2;
      } else if (c >= 0xC4) {
        // Characters from U+0100 up can only be real UTF-8 from the input, so their bytes are
        // copied whole, with the length taken from the lead byte: 0xD0 starts two bytes.
        size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        back += text.substr(i, n);
        i += n;
      } else {
        // Just ASCII gets here, since the parser accepted the text as valid UTF-8 and the branches
        // above step over whole characters.
        back += text[i++];
      }
    }
    EXPECT_EQ(back, bytes);
  }
}

TEST(ReportTextTest, FindingsAndSummary) {
  check::Finding f{"site/a.htm", 12, "Images/Logo.GIF", "/s/Images/Logo.GIF", std::nullopt};
  EXPECT_EQ(check::FindingText(f), "site/a.htm:12: Images/Logo.GIF: missing");
  f.case_match = "images/logo.gif";
  EXPECT_EQ(check::FindingText(f),
            "site/a.htm:12: Images/Logo.GIF: missing (case mismatch: images/logo.gif exists)");
  // A line break in a reference becomes a space, which keeps each finding on one line of the
  // report.
  f.reference = "a\nb.htm";
  EXPECT_EQ(check::FindingText(f),
            "site/a.htm:12: a b.htm: missing (case mismatch: images/logo.gif exists)");

  EXPECT_EQ(check::SummaryText({}),
            "0 pages read, 0 references checked, 0 missing, 0 case mismatches");
  // A count of one takes the singular, and unread pages are left out when there are none.
  EXPECT_EQ(check::SummaryText({1, 0, 1, 1, 1}),
            "1 page read, 1 reference checked, 1 missing, 1 case mismatch");
  // The second number, 2, is the unread pages, though the text puts them last; 340 is the
  // references checked.
  EXPECT_EQ(check::SummaryText({12, 2, 340, 5, 3}),
            "12 pages read, 340 references checked, 5 missing, 3 case mismatches, 2 pages could "
            "not be read");
}

// Unlike the text form, JSON keeps the line break, as an escape: the output is a single line, yet
// parsing it gives back the original strings.
TEST(ReportJsonTest, AFindingIsOneObjectOnOneLine) {
  check::Finding f{"site/\"q\".htm", 3, "a\nb.htm", "/s/a\nb.htm", "A\nB.htm"};
  const std::string line = check::FindingJson(f);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  nlohmann::json j = nlohmann::json::parse(line);
  EXPECT_EQ(j["page"], "site/\"q\".htm");
  EXPECT_EQ(j["line"], 3);
  EXPECT_EQ(j["reference"], "a\nb.htm");
  EXPECT_EQ(j["target"], "/s/a\nb.htm");
  EXPECT_EQ(j["case_mismatch"], "A\nB.htm");
  // Without a case match the value reads back as null rather than as an empty string.
  f.case_match.reset();
  EXPECT_TRUE(nlohmann::json::parse(check::FindingJson(f))["case_mismatch"].is_null());
}

}  // namespace

namespace {

struct Checked {
  std::vector<std::string> findings;
  std::vector<std::string> errors;
  check::Summary summary;
};

// Checks the pages in the given order with a single checker, so whatever it remembers from one
// page is in play for the next. The callbacks write into the result by reference.
Checked CheckPages(const std::string& root, const std::vector<std::string>& pages) {
  Checked c;
  check::SiteChecker checker(
      check::NormalPath(root),
      [&](const check::Finding& f) { c.findings.push_back(check::FindingText(f)); },
      [&](const std::string& page, const std::string& message) {
        c.errors.push_back(page + " | " + message);
      });
  for (const std::string& page : pages)
    checker.CheckPage(page);
  // Taken after the last page, as the counts cover the whole run.
  c.summary = checker.summary();
  return c;
}

// The pages hold identical links, so an answer remembered by value alone would be wrong in another
// folder. x/p.htm and x/q.htm share a folder and must get the same answers.
TEST(SiteCheckerTest, TheSameValueInAnotherFolderIsResolvedThere) {
  TempDir dir;
  dir.Write("x/a.htm", "x");
  dir.Write("sub/a/b.htm", "x");
  const std::string links = "<a href=a.htm><a href=a%2Fb.htm><a href=a/b.htm>";
  const std::string xp = dir.Write("x/p.htm", links);
  const std::string yp = dir.Write("y/p.htm", links);
  const std::string xq = dir.Write("x/q.htm", links);
  const std::string subp = dir.Write("sub/p.htm", links);
  Checked c = CheckPages(dir.path(), {xp, yp, xq, subp});
  EXPECT_EQ(c.findings, (std::vector<std::string>{
                            xp + ":1: a%2Fb.htm: missing",
                            xp + ":1: a/b.htm: missing",
                            yp + ":1: a.htm: missing",
                            yp + ":1: a%2Fb.htm: missing",
                            yp + ":1: a/b.htm: missing",
                            xq + ":1: a%2Fb.htm: missing",
                            xq + ":1: a/b.htm: missing",
                            subp + ":1: a.htm: missing",
                            // An escaped slash is part of the name, so this is not sub/a/b.htm.
                            subp + ":1: a%2Fb.htm: missing",
                        }));
  EXPECT_TRUE(c.errors.empty());
  // Four pages with three links each make 12. Three are found: a.htm from both pages in x, and
  // a/b.htm from sub.
  EXPECT_EQ(c.summary.references, 12);
  EXPECT_EQ(c.summary.missing, 9);
}

// The unreadable folder comes first, which shows that the checker goes on to the next page after
// an error.
TEST(SiteCheckerTest, APageThatCannotBeReadIsReportedAndCounted) {
  TempDir dir;
  const std::string good = dir.Write("good.htm", "<img src=Pic.gif>");
  dir.Write("pic.gif", "x");
  const std::string folder = dir / "folder.htm";
  fs::create_directory(folder);
  Checked c = CheckPages(dir.path(), {folder, good, dir / "gone.htm"});
  EXPECT_EQ(
      c.findings,
      (std::vector<std::string>{good + ":1: Pic.gif: missing (case mismatch: pic.gif exists)"}));
  // Stops the test here if the count is wrong, as the lines below index into the errors.
  ASSERT_EQ(c.errors.size(), 2u);
  // Compares the page name and the 20 characters of " | Cannot open file " only, leaving the rest
  // of the message open.
  EXPECT_EQ(c.errors[0].substr(0, folder.size() + 20), folder + " | Cannot open file ");
  const std::string gone = dir / "gone.htm";
  EXPECT_EQ(c.errors[1], gone + " | Cannot open file " + gone + ": No such file or directory");
  EXPECT_EQ(c.summary.pages_read, 1);
  EXPECT_EQ(c.summary.pages_unread, 2);
}

}  // namespace
