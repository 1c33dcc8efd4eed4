// Sites of many folders under a low limit of open files, which the program cannot raise (the
// hard limit is the soft one): every writing command, journaled, goes over every folder, and
// undo, under the same limit, gives back the tree. A run that held a descriptor per folder or per
// page for the whole run stopped after a few hundred folders.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CliRun.h"
#include "Harness.h"
#include "Process.h"
#include "TreeListing.h"

namespace faults {
namespace {

struct ManyFolders {
  const char* name;
  int folders;
  rlim_t limit;  // soft and hard
};

void PrintTo(const ManyFolders& c, std::ostream* os) {
  *os << c.name;
}

// A folder per page, names in capitals; each page links to the first page in its case and to
// the second in the wrong case (for fix-links), and holds a marker to cut at.
void WriteFolders(const std::string& site, int folders) {
  for (int i = 1; i <= folders; ++i)
    WriteFile(site + "/D" + std::to_string(i) + "/P.HTML",
              "<html><body><a href=\"../D1/P.HTML\">one</a><a href=\"../d2/p.HTML\">two</a>\n"
              "<!--m-->old</body></html>\n");
}

std::map<std::string, std::string> TreeOf(const std::string& site) {
  return testing_support::ListTree(site).entries;
}

// As the summaries write a count: 20,000.
std::string Grouped(int n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

class ManyFoldersRun : public ::testing::TestWithParam<ManyFolders> {};

// The command's exit code, a line break and what it printed, run in a child of its own under
// the limit (a child is ended after a few minutes, which a build with the sanitizers needs for
// all of the commands together); "skip" when the limit cannot be set.
std::string UnderTheLimit(rlim_t limit, const std::vector<std::string>& args) {
  const ChildOutcome one = RunInChild(Isolation::kNone, [&] {
    const struct rlimit files = {limit, limit};
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
      return Record{{"skip", "the open-file limit cannot be set"}};
    const testing_support::CliResult run = testing_support::RunCli(args);
    return Record{{"outcome", std::to_string(run.code) + "\n" + run.out + run.err}};
  });
  return one.skipped ? "skip" : one.record.at("outcome");
}

TEST_P(ManyFoldersRun, EveryWritingCommandGoesOverEveryFolderAndUndoTakesItBack) {
  const ManyFolders& c = GetParam();
  // Under the sanitizers the eight commands over 20,000 folders take longer than a test may;
  // the smaller sites hold the program to the same bound, far below their number of folders.
  if (testing_support::kAddressSanitizer && c.folders > 5000)
    GTEST_SKIP() << "too slow in a sanitized build; the smaller sites test the same bound";
  TempDir dir;
  const std::string site = dir / "site";
  const std::string store = dir / "store";
  WriteFolders(site, c.folders);
  WriteFile(dir / "with", "NEW\n");
  const auto before = TreeOf(site);
  const std::string pages = Grouped(c.folders);

  const std::vector<std::vector<std::string>> commands = {
      {"replace", "--marker", "<!--m-->", "--with", dir / "with"},
      {"fix-links"},
      {"lowercase"},
      {"migrate", "--force", "--marker", "<!--m-->", "--with", dir / "with"},
      {"undo"},
      {"undo"},
      {"undo"},
      {"undo"},
  };
  std::map<std::string, std::string> outcomes;
  int step = 0;
  for (std::vector<std::string> args : commands) {
    args.insert(args.end(), {"--journal", store, site});
    const std::string outcome = UnderTheLimit(c.limit, args);
    if (outcome == "skip")
      GTEST_SKIP() << "the open-file limit cannot be set";
    outcomes[std::to_string(step++) + " " + args[0]] = outcome;
  }
  for (const auto& [done, outcome] : outcomes) {
    EXPECT_TRUE(outcome.starts_with("0\n")) << done << ": " << outcome;
    EXPECT_EQ(outcome.find("pen files"), std::string::npos) << done << ": " << outcome;
  }
  EXPECT_NE(outcomes.at("1 fix-links").find(pages + " files changed"), std::string::npos)
      << outcomes.at("1 fix-links");
  EXPECT_NE(outcomes.at("2 lowercase").find(pages + " folders renamed"), std::string::npos)
      << outcomes.at("2 lowercase");
  const auto after = TreeOf(site);
  EXPECT_EQ(after.size(), before.size());
  EXPECT_TRUE(after == before) << "undo did not give the tree back";
}

INSTANTIATE_TEST_SUITE_P(Limits, ManyFoldersRun,
                         ::testing::Values(ManyFolders{"F400_Limit64", 400, 64},
                                           ManyFolders{"F1500_Limit256", 1500, 256}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// The size the outside world reaches: kept apart with the label "slow".
INSTANTIATE_TEST_SUITE_P(Big, ManyFoldersRun,
                         ::testing::Values(ManyFolders{"F20000_Limit256", 20000, 256}),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace faults
