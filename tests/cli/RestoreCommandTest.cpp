// `quillbrook-cli restore`: the newest backup of each page goes back over it, one run at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "TestHelpers.h"

namespace {

using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::TempDir;
using Result = testing_support::CliResult;

const std::string kFirst = "<A HREF=First.htm>\n</body>one";

// --force: the second run cuts below the first run's tail.
Result Replace(const std::string& path, const std::string& control, const std::string& tail) {
  return RunCli({"replace", "--no-fsync", "--quiet", "--force", "--backup=" + control, "--marker",
                 "<!--m-->", "--with", tail, path});
}

// Two runs, each with other replacement lines; then restores, each one run further back.
TEST(RestoreCommandTest, EachRestoreUndoesOneRun) {
  struct Case {
    std::string control;
    int restores_back;  // how many runs restores can undo
  };
  for (const Case& c : std::vector<Case>{{"numbered", 2}, {"simple", 1}}) {
    SCOPED_TRACE(c.control);
    TempDir dir;
    const std::string page = dir.Write("site/Page.htm", kFirst);
    dir.Write("site/Other.htm", "no backup</body>");
    std::vector<std::string> versions = {kFirst};
    for (const char* tail : {"ONE", "TWO"}) {
      ASSERT_EQ(Replace(page, c.control, dir.Write("tail.txt", tail)).code, 0);
      versions.push_back(ReadFile(page));
    }
    for (int back = 1; back <= c.restores_back; ++back) {
      Result r = RunCli({"restore", dir / "site"});
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(ReadFile(page), versions[versions.size() - 1 - static_cast<size_t>(back)]) << back;
      EXPECT_NE(
          r.err.find("quillbrook-cli: " + (dir / "site/Other.htm") + ": no backup; left as it is"),
          std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("2 pages: 1 restored, 1 with no backup, 0 failed"), std::string::npos)
          << r.err;
    }
    EXPECT_EQ(ReadFile(page), c.control == "numbered" ? kFirst : versions[1]);
    EXPECT_EQ(dir.List(),
              (std::vector<std::string>{"site", "site/Other.htm", "site/Page.htm", "tail.txt"}))
        << "each restore removes the backup it used";
    Result none = RunCli({"restore", page});
    EXPECT_NE(none.err.find("no backup; left as it is"), std::string::npos) << none.err;
  }
}

TEST(RestoreCommandTest, DryRunSaysWhatWouldBeRestoredAndChangesNothing) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", kFirst);
  ASSERT_EQ(Replace(page, "numbered", dir.Write("tail.txt", "T")).code, 0);
  const std::string rewritten = ReadFile(page);
  Result r = RunCli({"restore", "--dry-run", dir / "PAGE.HTM"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, page + ".~1~ -> " + page + "\n");
  EXPECT_EQ(ReadFile(page), rewritten);
  EXPECT_EQ(ReadFile(page + ".~1~"), kFirst);
}

}  // namespace
