// Commands given pages by a list, run by root on a site that another user (nobody) owns: that
// user swaps a folder on a listed page's path for a symbolic link of their own to root's
// files, before the run or while it runs. Root's files stay byte for byte and name for name,
// and the page is named with the link that was refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Child.h"
#include "CliRun.h"
#include "PauseHook.h"
#include "TempDir.h"
#include "TestHelpers.h"
#include "platform/TestPause.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CliResult;
using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::TempDir;

using testing_support::PauseHookScope;

// Every command changes it: replace cuts it at the marker, fix-links mends Other.HTML, migrate
// does both, lowercase renames it, restore puts its backup back.
const std::string kPage = "<a href=\"Other.HTML\">x</a><!--m-->old tail</body>\n";
const std::string kBackup = "<p>the page before</p></body>\n";

void OwnTreeByNobody(const std::string& top) {
  ASSERT_EQ(::lchown(top.c_str(), testing_support::kNobody, testing_support::kNogroup), 0);
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(top))
    ASSERT_EQ(::lchown(e.path().c_str(), testing_support::kNobody, testing_support::kNogroup), 0);
}

// site/a.html and site/Docs/Page.HTML (each with a backup), owned by nobody, listed in
// list.txt; beside the site, root's folder of the same files.
struct ListedSite {
  TempDir dir{TempDir::Reach::kOthers};
  std::string site = dir / "site";
  std::string first = dir.Write("site/a.html", kPage);
  std::string page = dir.Write("site/Docs/Page.HTML", kPage);
  std::string victim = dir / "victim";
  std::string list;
  std::vector<std::string> victim_names;

  ListedSite() {
    dir.Write("site/a.html~", kBackup);
    dir.Write("site/other.html", "other");
    dir.Write("site/Docs/Page.HTML~", kBackup);
    dir.Write("site/Docs/other.html", "other");
    dir.Write("victim/Page.HTML", kPage);
    dir.Write("victim/Page.HTML~", kBackup);
    dir.Write("victim/other.html", "other");
    list = dir.Write("list.txt", first + "\n" + page + "\n");
    OwnTreeByNobody(site);
    victim_names = testing_support::Entries(victim);
  }

  // What nobody does: the folder Docs moved aside, a link of nobody's to root's folder put in
  // its place.
  void SwapDocsForALink() const {
    fs::rename(site + "/Docs", site + "/Docs.real");
    fs::create_directory_symlink(victim, site + "/Docs");
    ASSERT_EQ(
        ::lchown((site + "/Docs").c_str(), testing_support::kNobody, testing_support::kNogroup), 0);
  }

  void ExpectVictimUntouched() const {
    EXPECT_EQ(testing_support::Entries(victim), victim_names);
    EXPECT_EQ(ReadFile(victim + "/Page.HTML"), kPage);
    EXPECT_EQ(ReadFile(victim + "/Page.HTML~"), kBackup);
  }

  std::string Refusal() const {
    return "the symbolic link " + site +
           "/Docs on its way belongs to another user (uid 65534), which is not followed here";
  }
};

struct Command {
  const char* name;
  std::vector<std::string> args;
};

const Command kCommands[] = {
    // One job: the second page is read after the swap, not ahead of it.
    {"replace --backup",
     {"replace", "--quiet", "--no-fsync", "--jobs", "1", "--marker", "<!--m-->", "--backup"}},
    {"fix-links --backup", {"fix-links", "--quiet", "--no-fsync", "--backup"}},
    {"lowercase", {"lowercase", "--quiet"}},
    {"migrate", {"migrate", "--quiet", "--no-fsync", "--marker", "<!--m-->"}},
    {"restore", {"restore", "--quiet", "--no-fsync"}},
};

bool RunningAsRoot() {
  return ::geteuid() == 0;
}

TEST(NamedPathTest, AListedPageBehindAnotherUsersLinkIsRefusedBeforeTheRun) {
  if (!RunningAsRoot())
    GTEST_SKIP() << "needs root, to give the site to nobody";
  for (const Command& command : kCommands) {
    SCOPED_TRACE(command.name);
    ListedSite s;
    s.SwapDocsForALink();
    std::vector<std::string> args = command.args;
    args.insert(args.end(), {"--list", s.list});

    CliResult r = RunCli(args);

    s.ExpectVictimUntouched();
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(s.Refusal()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(s.page), std::string::npos) << r.err;
  }
}

TEST(NamedPathTest, AListedPageBehindALinkSwappedInDuringTheRunIsRefused) {
  if (!RunningAsRoot())
    GTEST_SKIP() << "needs root, to give the site to nobody";
  for (const Command& command : kCommands) {
    SCOPED_TRACE(command.name);
    ListedSite s;
    bool swapped = false;
    // Once the first listed page has been read, or its backup opened: the second one is still
    // to be found.
    PauseHookScope hook([&](platform::PausePoint point, const std::string& path) {
      if (point != platform::PausePoint::kBeforeCommit && !swapped &&
          (path == s.first || path == s.first + "~")) {
        swapped = true;
        s.SwapDocsForALink();
      }
    });
    std::vector<std::string> args = command.args;
    args.insert(args.end(), {"--list", s.list});

    CliResult r = RunCli(args);

    s.ExpectVictimUntouched();
    EXPECT_TRUE(swapped);
    EXPECT_EQ(r.code, 1) << r.err;
    // The page may have been renamed before the swap (lowercase, migrate): the link is named.
    EXPECT_NE(r.err.find(s.Refusal()), std::string::npos) << r.err;
  }
}

}  // namespace
