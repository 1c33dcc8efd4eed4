// `quillbrook-cli lowercase` end to end: renaming the files under a folder, the dry run, a
// clash that stops the batch, and wrong usage.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestHelpers.h"

namespace {

using testing_support::TempDir;

using Result = testing_support::CliResult;
using testing_support::RunCli;

// A small site with mixed-case names, a page in a subfolder and files that are not pages.
class LowercaseCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"Site/Index.HTM", "Site/Sub/Page.HTML", "Site/Sub/Notes.TXT",
                             "Site/Old.shtml", "tail.txt"})
      dir.Write(name, "x");
  }
  std::string site() const { return dir / "Site"; }
  TempDir dir;
};

// The names as the fixture writes them.
const std::vector<std::string> kUnchanged = {"Site",     "Site/Index.HTM",     "Site/Old.shtml",
                                             "Site/Sub", "Site/Sub/Notes.TXT", "Site/Sub/Page.HTML",
                                             "tail.txt"};

TEST_F(LowercaseCommandTest, RenamesFilesButNotFolders) {
  Result r = RunCli({"lowercase", site()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"Site", "Site/Sub", "Site/Sub/notes.txt",
                                                  "Site/Sub/page.html", "Site/index.htm",
                                                  "Site/old.shtml", "tail.txt"}));
}

TEST_F(LowercaseCommandTest, DryRunListsTheRenames) {
  Result r = RunCli({"lowercase", "--dry-run", dir / "Site/Sub"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, site() + "/Sub/Notes.TXT -> " + site() + "/Sub/notes.txt\n" + site() +
                       "/Sub/Page.HTML -> " + site() + "/Sub/page.html\n");
  EXPECT_EQ(dir.List(), kUnchanged);
}

TEST_F(LowercaseCommandTest, RefusesTheWholeBatchOnAClash) {
  dir.Write("Site/INDEX.htm", "another page");
  Result r = RunCli({"lowercase", site()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(site() + "/index.htm <- " + site() + "/INDEX.htm " + site() + "/Index.HTM"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "Site/Sub/Page.HTML"));  // nothing renamed
}

TEST_F(LowercaseCommandTest, WrongUsageExitsTwoAndRenamesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"lowercase", "--list", dir / "no-such-list", site()},
      {"lowercase", "--bogus", site()},
  };
  for (const std::vector<std::string>& args : cases) {
    Result r = RunCli(args);
    EXPECT_EQ(r.code, 2) << args[1] << ": " << r.err;
    EXPECT_NE(r.err, "") << args[1];
    EXPECT_EQ(dir.List(), kUnchanged) << args[1];
  }
}

TEST_F(LowercaseCommandTest, EndsWithASummaryThatCountsEachOutcome) {
  const std::string list = site() + "/Index.HTM\n" + (dir / "tail.txt") + "\n" + site() + "/Sub\n" +
                           site() + "/Gone.htm\n";
  for (bool dry_run : {true, false}) {
    std::vector<std::string> args = {"lowercase", "--list", "-"};
    if (dry_run)
      args.push_back("--dry-run");
    Result r = RunCli(args, list);
    EXPECT_EQ(r.code, 1);
    const std::string summary = std::string("4 files: 1 ") + (dry_run ? "to rename" : "renamed") +
                                ", 1 already lowercase, 1 skipped, 1 failed\n";
    ASSERT_GE(r.err.size(), summary.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - summary.size()), summary) << r.err;
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "Site/index.htm"));
  EXPECT_EQ(RunCli({"lowercase", "--quiet", site()}).err, "");
}

// A listed path that matches two files regardless of case names both and the real reason,
// not a stale "No such file or directory".
TEST_F(LowercaseCommandTest, AnAmbiguousPathNamesTheFilesAndWhy) {
  dir.Write("Site/INDEX.htm", "another page");
  Result r = RunCli({"lowercase", "--list", "-"}, site() + "/iNDEX.HTM\n");
  EXPECT_EQ(r.code, 1);
  const std::string said = "quillbrook-cli: " + site() + "/iNDEX.HTM: Cannot open file " +
                           (dir / "site/index.htm") +
                           ": several files match it regardless of case: " + site() +
                           "/INDEX.htm, " + site() + "/Index.HTM: ambiguous letter case\n";
  EXPECT_EQ(r.err.substr(0, said.size()), said) << r.err;
  EXPECT_EQ(r.err.find("No such file"), std::string::npos) << r.err;
}

}  // namespace
