// `quillbrook-cli lowercase` and symbolic links: a link that names a file the batch renames is
// pointed at the new name, whichever way its text reaches the file; any other link is left as
// it is.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliRun.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace {

using testing_support::RunCli;
using testing_support::TempDir;

// "DIR" at the start of a text stands for the test's folder.
std::string Expand(const std::string& text, const TempDir& dir) {
  return text.starts_with("DIR/") ? dir / text.substr(4) : text;
}

std::string ReadLink(const std::string& path) {
  std::error_code ec;
  std::string text = std::filesystem::read_symlink(path, ec).string();
  return ec ? "(not a link: " + ec.message() + ")" : text;
}

struct Link {
  std::string path, text;
};

struct LinkLayout {
  const char* name;
  std::vector<std::string> files;  // regular files made first
  std::vector<Link> links;         // then these links, in order
  std::vector<std::string> args;   // the PATHs given, below the test's folder
  std::vector<Link> after;         // each link where it is after the run, and its text then
  bool folders = false;            // folders are renamed too (else the run is --files-only)
};

void PrintTo(const LinkLayout& c, std::ostream* os) {
  *os << c.name;
}

class LinkLayoutTest : public ::testing::TestWithParam<LinkLayout> {};

TEST_P(LinkLayoutTest, LinksNamingRenamedFilesFollowThemAndTheRestStayAsWritten) {
  const LinkLayout& c = GetParam();
  TempDir dir;
  for (const std::string& f : c.files)
    dir.Write(f, f);
  for (const Link& l : c.links) {
    std::filesystem::create_directories(std::filesystem::path(dir / l.path).parent_path());
    ASSERT_EQ(::symlink(Expand(l.text, dir).c_str(), (dir / l.path).c_str()), 0) << l.path;
  }
  std::vector<bool> resolved_before;
  for (const Link& l : c.links)
    resolved_before.push_back(std::filesystem::exists(dir / l.path));
  std::vector<std::string> args = {"lowercase", "--quiet"};
  if (!c.folders)
    args.push_back("--files-only");
  for (const std::string& a : c.args)
    args.push_back(dir / a);
  testing_support::CliResult r = RunCli(args);
  EXPECT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(c.after.size(), c.links.size());
  for (size_t i = 0; i < c.after.size(); ++i) {
    const std::string at = dir / c.after[i].path;
    EXPECT_EQ(ReadLink(at), Expand(c.after[i].text, dir)) << c.after[i].path;
    EXPECT_EQ(std::filesystem::exists(at), resolved_before[i])
        << c.after[i].path << " resolved before the run and must still resolve";
  }
  for (const std::string& name : dir.List())
    EXPECT_EQ(name.find(".link-"), std::string::npos) << "left behind: " << name;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LinkLayoutTest,
    ::testing::Values(
        LinkLayout{"SameFolder",
                   {"Site/Index.HTML"},
                   {{"Site/Link.HTML", "Index.HTML"}},
                   {"Site"},
                   {{"Site/Link.HTML", "index.html"}}},
        LinkLayout{"SubfolderKeepsItsName",
                   {"Site/Sub/Page.HTM"},
                   {{"Site/link.htm", "Sub/Page.HTM"}},
                   {"Site"},
                   {{"Site/link.htm", "Sub/page.htm"}}},
        LinkLayout{"ThroughTheParentFolder",
                   {"Site/X/Page.htm", "Site/Sub/a.htm"},
                   {{"Site/Sub/Up.htm", "../X/Page.htm"}},
                   {"Site"},
                   {{"Site/Sub/Up.htm", "../X/page.htm"}}},
        LinkLayout{"DotsStayAsWritten",
                   {"Site/X/Page.htm"},
                   {{"Site/X/up.htm", "./../X/./Page.htm"}},
                   {"Site"},
                   {{"Site/X/up.htm", "./../X/./page.htm"}}},
        LinkLayout{"AbsoluteInsideTheTree",
                   {"Site/Index.HTML"},
                   {{"Site/abs.htm", "DIR/Site/Index.HTML"}},
                   {"Site"},
                   {{"Site/abs.htm", "DIR/Site/index.html"}}},
        // A walked link is mended but keeps its name; the link to it still resolves through it.
        LinkLayout{"LinkToAWalkedLink",
                   {"Site/Index.HTML"},
                   {{"Site/B.htm", "Index.HTML"}, {"Site/a.htm", "B.htm"}},
                   {"Site"},
                   {{"Site/B.htm", "index.html"}, {"Site/a.htm", "B.htm"}}},
        // Listed links are renamed like any file, and mended too.
        LinkLayout{"LinkToAListedLink",
                   {"Index.HTML"},
                   {{"B.HTM", "Index.HTML"}, {"A.htm", "B.HTM"}},
                   {"Index.HTML", "B.HTM", "A.htm"},
                   {{"b.htm", "index.html"}, {"a.htm", "b.htm"}}},
        LinkLayout{"ListedLinkIsRenamedAndMended",
                   {"Site/Index.HTML"},
                   {{"Site/Link.HTML", "Index.HTML"}},
                   {"Site/Link.HTML", "Site/Index.HTML"},
                   {{"Site/link.html", "index.html"}}},
        LinkLayout{"TargetOutsideTheBatch",
                   {"Site/Index.HTML", "Other/Page.HTML"},
                   {{"Site/Out.htm", "../Other/Page.HTML"}},
                   {"Site"},
                   {{"Site/Out.htm", "../Other/Page.HTML"}}},
        LinkLayout{"DanglingAlready",
                   {"Site/Index.HTML"},
                   {{"Site/Gone.htm", "Missing.HTML"}},
                   {"Site"},
                   {{"Site/Gone.htm", "Missing.HTML"}}},
        // The renamed file is reached, but the text ends in a folder, not in its name.
        LinkLayout{"FolderOfARenamedFile",
                   {"Site/Sub/Page.HTM"},
                   {{"Site/dir", "Sub"}},
                   {"Site"},
                   {{"Site/dir", "Sub"}}},
        // A link through a link to a folder: the system resolves it, so it is mended.
        LinkLayout{"ThroughAFolderLink",
                   {"Site/Sub/Page.HTM"},
                   {{"Site/dir", "Sub"}, {"Site/via.htm", "dir/Page.HTM"}},
                   {"Site"},
                   {{"Site/dir", "Sub"}, {"Site/via.htm", "dir/page.htm"}}}),
    [](const auto& instance) { return std::string(instance.param.name); });

// With the folders renamed: every name of a link's text that stands for a renamed file or
// folder takes its new name, and a link inside a renamed folder is found where it now is.
INSTANTIATE_TEST_SUITE_P(
    Folders, LinkLayoutTest,
    ::testing::Values(LinkLayout{"SubfolderIsRenamed",
                                 {"Site/Sub/Page.HTM"},
                                 {{"Site/link.htm", "Sub/Page.HTM"}},
                                 {"Site"},
                                 {{"Site/link.htm", "sub/page.htm"}},
                                 true},
                      LinkLayout{"ThroughTheParentFolder",
                                 {"Site/X/Page.htm", "Site/Sub/a.htm"},
                                 {{"Site/Sub/Up.htm", "../X/Page.htm"}},
                                 {"Site"},
                                 {{"Site/sub/Up.htm", "../x/page.htm"}},
                                 true},
                      LinkLayout{"AbsoluteThroughFolders",
                                 {"Site/A/B/Index.HTML"},
                                 {{"Site/abs.htm", "DIR/Site/A/B/Index.HTML"}},
                                 {"Site"},
                                 {{"Site/abs.htm", "DIR/Site/a/b/index.html"}},
                                 true},
                      // A link to a renamed folder follows it.
                      LinkLayout{"ToARenamedFolder",
                                 {"Site/Sub/Page.HTM"},
                                 {{"Site/dir", "Sub"}},
                                 {"Site"},
                                 {{"Site/dir", "sub"}},
                                 true},
                      // The folder the test made the site in is no folder of the batch.
                      LinkLayout{"OutsideTheBatchKeepsItsText",
                                 {"Site/Index.HTML", "Other/Page.HTML"},
                                 {{"Site/Sub/Out.htm", "../../Other/Page.HTML"}},
                                 {"Site"},
                                 {{"Site/sub/Out.htm", "../../Other/Page.HTML"}},
                                 true}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A hard link names the same file under another name, which the batch does not rename: a
// link to that name still works and must keep its text.
TEST(LowercaseLinksTest, ALinkToAnotherNameOfTheFileIsLeftAlone) {
  TempDir dir;
  dir.Write("Site/Index.HTML", "x");
  ASSERT_EQ(::link((dir / "Site/Index.HTML").c_str(), (dir / "Site/same.html").c_str()), 0);
  ASSERT_EQ(::symlink("same.html", (dir / "Site/to-same.htm").c_str()), 0);
  testing_support::CliResult r =
      RunCli({"lowercase", "--quiet", dir / "Site/Index.HTML", dir / "Site/to-same.htm"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadLink(dir / "Site/to-same.htm"), "same.html");
  EXPECT_EQ(r.out, "");
}

class LowercaseLinksRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("Site/Index.HTML", "x");
    ASSERT_EQ(::symlink("Index.HTML", (dir / "Site/Link.HTML").c_str()), 0);
  }
  TempDir dir;
};

TEST_F(LowercaseLinksRunTest, DryRunAndRunShowTheNewTextAndCountIt) {
  const std::string site = dir / "Site";
  testing_support::CliResult dry = RunCli({"lowercase", "--dry-run", site});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(dry.out, site + "/Index.HTML -> " + site + "/index.html\n" + site +
                         "/Link.HTML: would point at index.html (was Index.HTML)\n");
  EXPECT_TRUE(dry.err.ends_with(
      "1 file: 1 to rename, 1 link to re-point, 0 already lowercase, 0 skipped, 0 failed\n"))
      << dry.err;
  EXPECT_EQ(ReadLink(site + "/Link.HTML"), "Index.HTML");
  EXPECT_TRUE(std::filesystem::exists(site + "/Index.HTML"));

  testing_support::CliResult run = RunCli({"lowercase", site});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, site + "/Link.HTML: now points at index.html (was Index.HTML)\n");
  EXPECT_TRUE(run.err.ends_with(
      "1 file: 1 renamed, 1 link re-pointed, 0 already lowercase, 0 skipped, 0 failed\n"))
      << run.err;
  EXPECT_EQ(ReadLink(site + "/Link.HTML"), "index.html");
}

TEST_F(LowercaseLinksRunTest, ListedLinkIsShownUnderItsNewName) {
  const std::string site = dir / "Site";
  testing_support::CliResult dry =
      RunCli({"lowercase", "--dry-run", site + "/Link.HTML", site + "/Index.HTML"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(dry.out, site + "/Link.HTML -> " + site + "/link.html\n" + site + "/Index.HTML -> " +
                         site + "/index.html\n" + site +
                         "/link.html: would point at index.html (was Index.HTML)\n");
}

// The links are not touched when the batch is refused.
TEST_F(LowercaseLinksRunTest, AClashLeavesTheLinksAsTheyWere) {
  dir.Write("Site/INDEX.html", "another page");
  testing_support::CliResult r = RunCli({"lowercase", dir / "Site"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("nothing was renamed"), std::string::npos) << r.err;
  EXPECT_EQ(ReadLink(dir / "Site/Link.HTML"), "Index.HTML");
  EXPECT_EQ(r.out, "");
}

// A link whose name is already the lowercase name of a file in the batch takes that name.
TEST_F(LowercaseLinksRunTest, ALinkHoldingTheNewNameIsAClash) {
  ASSERT_EQ(::symlink("Index.HTML", (dir / "Site/index.html").c_str()), 0);
  testing_support::CliResult r = RunCli({"lowercase", dir / "Site"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("(the name is already taken by another file)"), std::string::npos) << r.err;
  EXPECT_EQ(ReadLink(dir / "Site/index.html"), "Index.HTML");
  EXPECT_EQ(ReadLink(dir / "Site/Link.HTML"), "Index.HTML");
}

}  // namespace
