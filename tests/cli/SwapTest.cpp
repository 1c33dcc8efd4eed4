// Commands that write pages, on a tree that another program changes while they run: a page, or
// a folder on a page's path, swapped for a symbolic link after the first page is saved. What
// the links lead to, outside the tree, stays byte for byte as it was, and the page is named
// with the reason it was left.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CliRun.h"
#include "PauseHook.h"
#include "TempDir.h"
#include "TestHelpers.h"
#include "platform/TempFiles.h"
#include "platform/TestPause.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CliResult;
using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::TempDir;

using testing_support::PauseHookScope;

// A page both commands change: replace cuts it at the closing body tag, fix-links mends the
// letter case of its link.
const std::string kPage = "<a href=\"Docs.HTML\">docs</a></body>";

// A site whose first page is site/a.html and whose last ones are site/sub/page.html and
// site/z.html, with `between` pages between. Beside it, outside the site, the victims.
struct Site {
  TempDir dir;
  std::string site = dir / "site";
  std::string first = dir.Write("site/a.html", kPage);
  std::string in_sub = dir.Write("site/sub/page.html", "<a href=\"../Docs.HTML\">docs</a></body>");
  std::string last = dir.Write("site/z.html", kPage);
  std::map<std::string, std::string> victims = {
      {dir / "victim/page.html", "<p>root's page</p><a href=\"Docs.HTML\">x</a></body>\n"},
      {dir / "victim/z.html", "<p>root's other page</p><a href=\"Docs.HTML\">x</a></body>\n"},
      {dir / "victim/docs.html", "docs\n"},
      {dir / "passwd", "root:x:0:0:root:/root:/bin/bash\nnobody:x:65534:65534::/:/bin/false\n"},
  };

  explicit Site(int between) {
    for (int i = 0; i < between; ++i)
      dir.Write("site/m" + std::to_string(1000 + i) + ".html", kPage);
    dir.Write("site/docs.html", "docs");
    for (const auto& [path, bytes] : victims)
      testing_support::WriteFile(path, bytes);
  }

  void ExpectVictimsUntouched() const {
    for (const auto& [path, bytes] : victims)
      EXPECT_EQ(ReadFile(path), bytes) << path;
    EXPECT_EQ(testing_support::Entries(dir / "victim"),
              (std::vector<std::string>{"docs.html", "page.html", "z.html"}));
  }
};

// What another program does once the first page is being saved, and the page it takes away.
struct Swap {
  const char* name;
  std::function<void(const Site&)> swap;
  std::string Site::*page;
  const char* reason;
};

const Swap kSwaps[] = {
    {"a page swapped for a link to a page outside",
     [](const Site& s) {
       fs::rename(s.last, s.last + ".old");
       fs::create_symlink(s.dir / "victim/z.html", s.last);
     },
     &Site::last, "it is a symbolic link, which is not followed here"},
    {"a folder swapped for a link to a folder outside",
     [](const Site& s) {
       fs::rename(s.site + "/sub", s.site + "/sub.old");
       fs::create_directory_symlink(s.dir / "victim", s.site + "/sub");
     },
     &Site::in_sub,
     "the folder site/sub on its way is now a symbolic link, which is not followed here"},
    {"a page swapped for a link to a password file",
     [](const Site& s) {
       fs::rename(s.last, s.last + ".old");
       fs::create_symlink(s.dir / "passwd", s.last);
     },
     &Site::last, "it is a symbolic link, which is not followed here"},
};

struct Command {
  const char* name;
  std::vector<std::string> args;
  // Pages between the first and the swapped ones: with threads, enough that none reads those
  // before the first page is saved, however far ahead they read.
  int between = 1;
};

std::vector<Command> Commands() {
  const std::vector<std::string> replace = {"replace",  "--quiet",       "--no-fsync", "--marker",
                                            "<!--m-->", "--batch-pages", "1"};
  // One page to a batch, as replace's: the swapped page is read after the first one is saved.
  const std::vector<std::string> fix = {"fix-links", "--quiet", "--no-fsync", "--batch-pages", "1"};
  std::vector<Command> commands;
  for (const char* jobs : {"1", "2"}) {
    for (bool backup : {false, true}) {
      std::vector<std::string> args = replace;
      args.insert(args.end(), {"--jobs", jobs});
      if (backup)
        args.push_back("--backup");
      commands.push_back({backup ? "replace --backup" : "replace", args,
                          jobs == std::string("1") ? 1 : platform::kMaxPendingTemps / 2 + 8});
    }
  }
  commands.push_back({"fix-links", fix});
  std::vector<std::string> fix_backup = fix;
  fix_backup.push_back("--backup");
  commands.push_back({"fix-links --backup", fix_backup});
  return commands;
}

TEST(SwapTest, NothingOutsideTheTreeIsWrittenWhenAPageOrFolderIsSwappedForALink) {
  for (const Command& command : Commands()) {
    for (const Swap& c : kSwaps) {
      SCOPED_TRACE(std::string(command.name) + " " + command.args.back() + ": " + c.name);
      Site s(command.between);
      bool swapped = false;
      PauseHookScope hook([&](platform::PausePoint point, const std::string& path) {
        if (point == platform::PausePoint::kBeforeCommit && path == s.first && !swapped) {
          swapped = true;
          c.swap(s);
        }
      });
      std::vector<std::string> args = command.args;
      args.push_back(s.site);

      CliResult r = RunCli(args);

      EXPECT_TRUE(swapped);
      s.ExpectVictimsUntouched();
      EXPECT_EQ(r.code, 1) << r.err;
      const std::string& page = s.*c.page;
      std::string reason = c.reason;
      if (const size_t at = reason.find("site/sub"); at != std::string::npos)
        reason.replace(at, 8, s.site + "/sub");
      EXPECT_NE(r.err.find(page + ": " + reason), std::string::npos) << r.err;
      EXPECT_NE(ReadFile(s.first), kPage) << "the first page was saved";
    }
  }
}

// A page the user names may be a link: its target is rewritten, and the link stays.
TEST(SwapTest, ANamedLinkStillLeadsToItsPage) {
  for (const Command& command : Commands()) {
    SCOPED_TRACE(command.name + (" " + command.args.back()));
    TempDir dir;
    const std::string target = dir.Write("pages/page.html", kPage);
    dir.Write("pages/docs.html", "docs");
    dir.Write("site/docs.html", "docs");  // fix-links takes the link's folder for references
    const std::string link = dir / "site/link.html";
    fs::create_directories(dir / "site");
    fs::create_symlink(target, link);
    const std::string list = dir.Write("list.txt", link + "\n");
    std::vector<std::string> args = command.args;
    args.insert(args.end(), {"--list", list});

    CliResult r = RunCli(args);

    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(ReadFile(target), kPage);
    if (command.args.back() == "--backup") {
      EXPECT_EQ(ReadFile(dir / "pages/page.html~"), kPage) << "the backup is beside the target";
    }
  }
}

}  // namespace
