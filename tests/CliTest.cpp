/*
 * Runs the command line through RunCli and checks the exit code, the output and the bytes left on
 * disk. The fixture writes the same small site anew before each of its tests, so they may change
 * files freely. Replace saves lines with CR LF, so a page that still has its bare LF was not
 * saved. Code 0 stands for success, 1 for a run that failed and 2 for a refused command line.
 */
#include "cli/Cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestHelpers.h"
#include "vcl/core/SysUtils.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

// What follows the replacement text in a rewritten page; pages are compared byte for byte, so the
// CR LF pairs count.
const std::string kTail =
    "<!--changed by Quillbrook URL: https://quillbrook.example.org/-->\r\n</body>\r\n</html>\r\n";

using Result = testing_support::CliResult;
using testing_support::RunCli;

// A small site with mixed-case names, a page in a subfolder and files that are not pages.
class CliSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("Site/Index.HTM", "<a href=Sub/Page.HTML>Go</a>\n<!--count-->\nold\n</body>\n");
    // Holds no marker, so the cut falls back on the closing body tag, here in upper case.
    dir.Write("Site/Sub/Page.HTML", "<img SRC=Pic.GIF>\r\n</BODY></HTML>");
    dir.Write("Site/Sub/Notes.TXT", "</body> stays");
    // With neither marker nor closing body tag, only its line ending can change, which shows
    // whether a run saved it.
    dir.Write("Site/Old.shtml", "no tail here\n");
    dir.Write("tail.txt", "FOOTER\n");
  }
  std::string site() const { return dir / "Site"; }
  TempDir dir;
};

TEST_F(CliSiteTest, ReplaceRewritesEveryPageUnderAFolder) {
  Result r = RunCli({"replace", "--marker", "<!--count-->", "--with", dir / "tail.txt", site()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "Site/Index.HTM"),
            "<a href=sub/page.html>Go</a>\r\n\r\nFOOTER\r\n" + kTail);
  EXPECT_EQ(ReadFile(dir / "Site/Sub/Page.HTML"), "<img src=pic.gif>\r\n\r\nFOOTER\r\n" + kTail);
  EXPECT_EQ(ReadFile(dir / "Site/Old.shtml"), "no tail here\r\n");
  // It has a closing body tag, but a folder stands for its pages only, and a .TXT file is not one.
  EXPECT_EQ(ReadFile(dir / "Site/Sub/Notes.TXT"), "</body> stays");
  EXPECT_EQ(r.out, "");
}

TEST_F(CliSiteTest, DryRunTellsWhereEachPageWouldBeCutAndWritesNothing) {
  Result r = RunCli({"replace", "--dry-run", "--marker", "<!--count-->", site()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, site() + "/Index.HTM: cut at line 2, column 1 by marker\n" + site() +
                       "/Old.shtml: no tail found\n" + site() +
                       "/Sub/Page.HTML: cut at line 2, column 1 by closing body tag\n");
  EXPECT_EQ(ReadFile(dir / "Site/Old.shtml"), "no tail here\n");
}

TEST_F(CliSiteTest, PlaceholderMarkerIsRefusedAndNothingIsTouched) {
  Result r = RunCli({"replace", "--marker", "<!--begin of counter-->", site()});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("placeholder"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir / "Site/Old.shtml"), "no tail here\n");
}

TEST_F(CliSiteTest, StopsAtTheFirstFailureNamingThePathAndReason) {
  std::string list = (dir / "Site/Old.shtml") + "\n" + (dir / "Site/Missing.htm") + "\n" +
                     (dir / "Site/Index.HTM") + "\n";
  // The list comes from standard input and is taken in order: Old.shtml is saved before
  // Missing.htm fails and stays saved, while Index.HTM is not reached.
  Result r = RunCli({"replace", "--marker", "<!--count-->", "--list", "-"}, list);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Cannot open file " + vcl::LowerCase(dir / "Site/Missing.htm")),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir / "Site/Old.shtml"), "no tail here\r\n");
  EXPECT_EQ(ReadFile(dir / "Site/Index.HTM"),
            "<a href=Sub/Page.HTML>Go</a>\n<!--count-->\nold\n</body>\n");
}

TEST_F(CliSiteTest, LowercaseRenamesFilesButNotFolders) {
  Result r = RunCli({"lowercase", site()});
  EXPECT_EQ(r.code, 0) << r.err;
  // Unlike replace, lowercase takes Notes.TXT too. Capitals sort before small letters, so Site/Sub
  // precedes Site/index.htm.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"Site", "Site/Sub", "Site/Sub/notes.txt",
                                                  "Site/Sub/page.html", "Site/index.htm",
                                                  "Site/old.shtml", "tail.txt"}));
}

TEST_F(CliSiteTest, LowercaseDryRunListsTheRenames) {
  Result r = RunCli({"lowercase", "--dry-run", dir / "Site/Sub"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, site() + "/Sub/Notes.TXT -> " + site() + "/Sub/notes.txt\n" + site() +
                       "/Sub/Page.HTML -> " + site() + "/Sub/page.html\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "Site/Sub/Page.HTML"));
}

TEST_F(CliSiteTest, LowercaseRefusesTheWholeBatchOnAClash) {
  // INDEX.htm and Index.HTM would both become index.htm; the test needs a file system that tells
  // letter case apart.
  dir.Write("Site/INDEX.htm", "another page");
  Result r = RunCli({"lowercase", site()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(site() + "/index.htm <- " + site() + "/INDEX.htm " + site() + "/Index.HTM"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "Site/Sub/Page.HTML"));  // nothing renamed
}

TEST(CliTest, UsageErrorsExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  for (const Case& c : std::vector<Case>{{{}, 2},
                                         {{"replace", "x.htm"}, 2},
                                         {{"frobnicate"}, 2},
                                         {{"replace", "--marker", "m", "--with", "/no/such"}, 2},
                                         {{"--help"}, 0}}) {
    Result r = RunCli(c.args);
    EXPECT_EQ(r.code, c.code) << (c.args.empty() ? "(none)" : c.args[0]) << ": " << r.err;
  }
}

TEST(CliTest, VersionIsTheProgramsVersion) {
  Result r = RunCli({"--version"});
  EXPECT_EQ(r.code, 0);
  // The macro has to be a string literal, since it is joined to the newline at compile time.
  EXPECT_EQ(r.out, QUILLBROOK_VERSION "\n");
}

}  // namespace
