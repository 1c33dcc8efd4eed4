// Two runs over one site at once: the second refuses, naming the first, or with --wait waits
// for it, so that each journal holds one run's changes and undo of both gives back the tree.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CliRun.h"
#include "Harness.h"
#include "TreeListing.h"
#include "journal/SiteLock.h"

namespace faults {
namespace {

// Pages in capitals in a few folders, each linking to another in the wrong case.
void WriteSite(const std::string& site, int pages) {
  for (int i = 0; i < pages; ++i)
    WriteFile(site + "/Sec" + std::to_string(i % 5) + "/Page" + std::to_string(i) + ".HTML",
              "<html><body><a href=\"../sec" + std::to_string((i + 1) % 5) + "/page" +
                  std::to_string((i + 1) % pages) +
                  ".html\">next</a>\n<!--m-->old</body></html>\n");
}

std::map<std::string, std::string> TreeOf(const std::string& site) {
  return testing_support::ListTree(site).entries;
}

TEST(TwoRuns, ARunOverALockedSiteIsRefusedAndChangesNothing) {
  TempDir dir;
  const std::string site = dir / "site";
  const std::string store = dir / "store";
  WriteSite(site, 10);
  const auto before = TreeOf(site);
  platform::Result<journal::SiteLock> held =
      journal::SiteLock::Take(store, site, "quillbrook-cli migrate " + site, false);
  ASSERT_TRUE(held);
  const std::vector<std::vector<std::string>> refused = {
      {"fix-links"}, {"lowercase"}, {"replace", "--marker", "<!--m-->"}, {"undo"}};
  for (std::vector<std::string> args : refused) {
    SCOPED_TRACE(args[0]);
    args.insert(args.end(), {"--journal", store, site});
    const testing_support::CliResult r = testing_support::RunCli(args);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("another run is changing the site"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("process " + std::to_string(::getpid()) + ": quillbrook-cli migrate"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; give --wait to wait for it to end"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(TreeOf(site) == before) << "a refused run changed the site";
  held = journal::SiteLock();
  const testing_support::CliResult undo =
      testing_support::RunCli({"undo", "--journal", store, site});
  EXPECT_NE(undo.err.find("is left to undo"), std::string::npos)
      << "no run was journaled: " << undo.err;
}

// Both commands started at once, told to wait: whichever gets the site first, the other runs
// after it (fix-links after migrate finds nothing to mend and leaves no run), and undo takes
// back the runs kept.
TEST(TwoRuns, RunsStartedTogetherWithWaitTakeTurnsAndUndoGivesTheTreeBack) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    const std::string site = dir / "site";
    const std::string store = dir / "store";
    WriteSite(site, 60);
    WriteFile(dir / "with", "NEW\n");
    const auto before = TreeOf(site);
    const pid_t migrate =
        testing_support::StartCliProcess({"migrate", "--wait", "--marker", "<!--m-->", "--with",
                                          dir / "with", "--journal", store, site},
                                         dir / "migrate-err");
    const pid_t fix = testing_support::StartCliProcess(
        {"fix-links", "--wait", "--journal", store, site}, dir / "fix-err");
    int status = 0;
    ASSERT_EQ(::waitpid(migrate, &status, 0), migrate);
    EXPECT_TRUE(WIFEXITED(status)) << ReadFile(dir / "migrate-err");
    ASSERT_EQ(::waitpid(fix, &status, 0), fix);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(dir / "fix-err");
    for (int i = 0; i < 3; ++i) {
      const testing_support::CliResult undo =
          testing_support::RunCli({"undo", "--journal", store, site});
      if (undo.err.find("is left to undo") != std::string::npos) {
        EXPECT_GT(i, 0) << "migrate left no run";
        break;
      }
      EXPECT_EQ(undo.code, 0) << undo.err;
    }
    EXPECT_TRUE(TreeOf(site) == before) << "the two runs were not taken back";
  }
}

}  // namespace
}  // namespace faults
