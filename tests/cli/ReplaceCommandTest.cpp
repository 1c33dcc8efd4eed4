// `quillbrook-cli replace` end to end: the rewrite of a folder of pages, the dry run, a failure
// part way, and wrong usage. Backups are in BackupTest.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestHelpers.h"
#include "vcl/core/SysUtils.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

const std::string kTail =
    "<!--changed by Quillbrook URL: https://quillbrook.example.org/-->\r\n</body>\r\n</html>\r\n";

using Result = testing_support::CliResult;
using testing_support::RunCli;

// A small site with mixed-case names, a page in a subfolder and files that are not pages.
class ReplaceCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("Site/Index.HTM", "<a href=Sub/Page.HTML>Go</a>\n<!--count-->\nold\n</body>\n");
    dir.Write("Site/Sub/Page.HTML", "<img SRC=Pic.GIF>\r\n</BODY></HTML>");
    dir.Write("Site/Sub/Notes.TXT", "</body> stays");
    dir.Write("Site/Old.shtml", "no tail here\n");
    dir.Write("tail.txt", "FOOTER\n");
  }
  std::string site() const { return dir / "Site"; }
  // Every name under the folder, with the bytes of the files, to see that nothing changed.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : dir.List())
      files[name] = std::filesystem::is_regular_file(dir / name) ? ReadFile(dir / name) : "/";
    return files;
  }
  TempDir dir;
};

TEST_F(ReplaceCommandTest, RewritesEveryPageUnderAFolder) {
  Result r = RunCli({"replace", "--marker", "<!--count-->", "--with", dir / "tail.txt", site()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "Site/Index.HTM"),
            "<a href=sub/page.html>Go</a>\r\n\r\nFOOTER\r\n" + kTail);
  EXPECT_EQ(ReadFile(dir / "Site/Sub/Page.HTML"), "<img src=pic.gif>\r\n\r\nFOOTER\r\n" + kTail);
  EXPECT_EQ(ReadFile(dir / "Site/Old.shtml"), "no tail here\r\n");
  EXPECT_EQ(ReadFile(dir / "Site/Sub/Notes.TXT"), "</body> stays");
  EXPECT_EQ(r.out, "");
}

TEST_F(ReplaceCommandTest, DryRunTellsWhereEachPageWouldBeCutAndWritesNothing) {
  Result r = RunCli({"replace", "--dry-run", "--marker", "<!--count-->", site()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, site() + "/Index.HTM: cut at line 2, column 1 by marker\n" + site() +
                       "/Old.shtml: no tail found\n" + site() +
                       "/Sub/Page.HTML: cut at line 2, column 1 by closing body tag\n");
  EXPECT_EQ(ReadFile(dir / "Site/Old.shtml"), "no tail here\n");
}

TEST_F(ReplaceCommandTest, StopsAtTheFirstFailureNamingThePathAndReason) {
  std::string list = (dir / "Site/Old.shtml") + "\n" + (dir / "Site/Missing.htm") + "\n" +
                     (dir / "Site/Index.HTM") + "\n";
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

TEST_F(ReplaceCommandTest, WrongUsageExitsTwoAndTouchesNothing) {
  struct Case {
    std::vector<std::string> options;  // the site's folder follows them
    std::string said;                  // part of the error
  };
  const std::vector<Case> cases = {
      {{}, "--marker is required"},
      {{"--marker", "<!--begin of counter-->"}, "the marker is still the placeholder"},
      {{"--marker", "m", "--with", dir / "no-such-tail"},
       "Cannot open file " + (dir / "no-such-tail")},
      {{"--marker", "m", "--list", dir / "no-such-list"},
       "Cannot open file " + (dir / "no-such-list")},
      {{"--marker", "m", "--backup=/x"}, "the backup suffix \"/x\" must not contain \"/\""},
  };
  const std::map<std::string, std::string> before = Snapshot();
  for (const Case& c : cases) {
    std::vector<std::string> args = {"replace"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(site());
    Result r = RunCli(args);
    EXPECT_EQ(r.code, 2) << c.said << ": " << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.said;
    EXPECT_EQ(Snapshot(), before) << c.said;
  }
}

}  // namespace
