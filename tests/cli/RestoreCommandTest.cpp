// `quillbrook-cli restore`: the newest backup of each page goes back over it, one run at a time.
#include <gtest/gtest.h>
#include <sys/stat.h>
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
#include "platform/PlacedFiles.h"
#include "platform/SafeSave.h"
#include "platform/TestPause.h"

namespace {

namespace fs = std::filesystem;
using platform::PausePoint;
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

using testing_support::PauseHookScope;

bool RunningAsRoot() {
  return ::geteuid() == 0;
}

// Does `change` as the user who owns the site: as nobody, in a child process, when the test
// runs as root (the site is then nobody's), else here.
void AsSiteOwner(const std::function<void()>& change) {
  if (!RunningAsRoot()) {
    change();
    return;
  }
  testing_support::RunInChild(testing_support::Isolation::kNone, [&] {
    testing_support::ActingAsNobody nobody;
    change();
    return testing_support::Record{};
  });
}

// Gives `folder` and everything in it to nobody, when the test runs as root.
void GiveToNobody(const std::string& folder) {
  if (!RunningAsRoot())
    return;
  ASSERT_EQ(::lchown(folder.c_str(), testing_support::kNobody, testing_support::kNogroup), 0);
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
    ASSERT_EQ(::lchown(e.path().c_str(), testing_support::kNobody, testing_support::kNogroup), 0)
        << e.path();
  }
}

const std::string kPasswd = "root:x:0:0:root:/root:/bin/bash\n";
const std::string kPwned = "pwned::0:0:root:/root:/bin/bash\n";
const std::string kSecret = "root's secret\n";

// A site of two pages with backups, the site's owner's (nobody's when the test runs as root),
// and outside it two files of the user running the test: one like /etc/passwd and a secret.
struct SwappedSite {
  TempDir dir{TempDir::Reach::kOthers};
  std::string a = dir.Write("site/a.htm", "a now");
  std::string zzz = dir.Write("site/zzz.htm", "zzz now");
  std::string passwd = dir.Write("etc/passwd", kPasswd);
  std::string secret = dir.Write("private/secret", kSecret);

  SwappedSite() {
    dir.Write("site/a.htm~", "a before");
    dir.Write("site/zzz.htm~", kPwned);
    ::chmod(secret.c_str(), 0600);
    ::chmod((dir / "private").c_str(), 0700);
    GiveToNobody(dir / "site");
  }
  // Puts the file at `name` in the site aside, and a link to `target` in its place, as the
  // site's owner.
  void SwapForLink(const std::string& name, const std::string& target) const {
    AsSiteOwner([&] {
      fs::rename(dir / ("site/" + name), dir / ("site/" + name + ".aside"));
      fs::create_symlink(target, dir / ("site/" + name));
    });
  }
  // The pages and the backups in the site, as they are now.
  std::vector<std::string> Bytes() const {
    std::vector<std::string> bytes;
    for (const fs::directory_entry& e : fs::directory_iterator(dir / "site")) {
      if (!e.is_symlink() && e.is_regular_file())
        bytes.push_back(ReadFile(e.path()));
    }
    return bytes;
  }
};

// When to swap: at `point`, reached for the file `at` in the site.
struct When {
  const char* name;
  PausePoint point;
  const char* at;
};

// Swaps once, when the run reaches the point; `ran` tells whether it did.
platform::PauseHook SwapAt(const SwappedSite& site, const When& when, std::function<void()> swap,
                           bool& ran) {
  return [&site, when, swap, &ran](PausePoint point, const std::string& path) {
    if (ran || point != when.point || path != site.dir / ("site/" + std::string(when.at)))
      return;
    ran = true;
    swap();
  };
}

// The page swapped for a link to a file outside the site at any moment of the run: the file
// is never written, and the page is reported with the reason.
TEST(RestoreSafetyTest, APageSwappedForALinkIsNeverWrittenThrough) {
  struct Case {
    When when;
    const char* why;
  };
  const Case cases[] = {
      {{"when the page before it is put back", PausePoint::kBeforeCommit, "a.htm"},
       platform::kLinkNotFollowed},
      {{"once its backup is open", PausePoint::kBackupOpened, "zzz.htm~"},
       platform::kLinkNotFollowed},
      {{"just before its restored bytes are put in place", PausePoint::kBeforeCommit, "zzz.htm"},
       platform::kChangedMeanwhile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when.name);
    SwappedSite site;
    bool swapped = false;
    PauseHookScope hook(SwapAt(
        site, c.when, [&] { site.SwapForLink("zzz.htm", site.passwd); }, swapped));

    // One page to a batch: the page after the swap point is reached after it.
    Result r = RunCli({"restore", "--batch-pages", "1", site.dir / "site"});

    EXPECT_TRUE(swapped);
    EXPECT_EQ(ReadFile(site.passwd), kPasswd);
    struct stat st;
    ASSERT_EQ(::lstat(site.passwd.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("quillbrook-cli: "), std::string::npos);
    EXPECT_NE(r.err.find(site.zzz + ": " + c.why), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 pages: 1 restored, 0 with no backup, 1 failed"), std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(site.a), "a before");
    EXPECT_EQ(ReadFile(site.zzz + "~"), kPwned) << "the backup not used is kept";
    EXPECT_TRUE(fs::is_symlink(site.zzz));
  }
}

// The backup swapped for a link to a secret outside the site: the secret never reaches the
// page. Before the backup is opened, the link is no backup; once it is open, the backup as
// opened is put back, and the link, which is not the file read, is left where it is.
TEST(RestoreSafetyTest, ABackupSwappedForALinkNeverLendsItsTargetsBytes) {
  struct Case {
    When when;
    std::string page;  // zzz.htm afterwards
    int code;
    std::string said;
  };
  const Case cases[] = {
      {{"before it is opened", PausePoint::kBeforeCommit, "a.htm"},
       "zzz now",
       0,
       "zzz.htm: no backup; left as it is"},
      {{"once it is open", PausePoint::kBackupOpened, "zzz.htm~"},
       kPwned,
       1,
       "restored, but its backup {site}/zzz.htm~ could not be removed: " +
           std::string(platform::kNoLongerThatFile)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when.name);
    SwappedSite site;
    bool swapped = false;
    PauseHookScope hook(SwapAt(
        site, c.when, [&] { site.SwapForLink("zzz.htm~", site.secret); }, swapped));

    // One page to a batch: the page after the swap point is reached after it.
    Result r = RunCli({"restore", "--batch-pages", "1", site.dir / "site"});

    EXPECT_TRUE(swapped);
    EXPECT_EQ(r.code, c.code) << r.err;
    std::string said = c.said;
    if (const size_t at = said.find("{site}"); at != std::string::npos)
      said.replace(at, 6, site.dir / "site");
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(site.zzz), c.page);
    EXPECT_EQ(ReadFile(site.a), "a before");
    for (const std::string& bytes : site.Bytes())
      EXPECT_EQ(bytes.find(kSecret), std::string::npos) << "the secret reached the site";
    EXPECT_EQ(ReadFile(site.secret), kSecret);
    EXPECT_TRUE(fs::is_symlink(site.zzz + "~")) << "the link is left as it is";
  }
}

// In a sticky folder that anyone may write in, a backup goes back only over a page of its own
// owner; over a missing page, only when it is the folder owner's or the running user's.
TEST(RestoreSafetyTest, ABackupGoesBackOnlyOverAPageOfItsOwnOwner) {
  if (!RunningAsRoot())
    GTEST_SKIP() << "needs root, to give the files to nobody";
  const uid_t nobody = testing_support::kNobody;
  struct Case {
    const char* name;
    uid_t page_owner, backup_owner;
    bool page_gone;  // removed once the backup is open
    bool restored;
    std::string why;  // after "<page>: "
  };
  const Case cases[] = {
      {"nobody's backup over root's page", 0, nobody, false, false,
       "its backup {backup} belongs to user 65534, and the page to user 0; left as it is"},
      {"nobody's backup over nobody's page", nobody, nobody, false, true, ""},
      {"root's backup over nobody's page", nobody, 0, false, false,
       "its backup {backup} belongs to user 0, and the page to user 65534; left as it is"},
      {"nobody's backup for root's missing page", 0, nobody, true, false,
       "it is missing, and its backup {backup} belongs to user 65534, who owns neither the "
       "folder nor this run; left as it is"},
      {"root's backup for a missing page", nobody, 0, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir(TempDir::Reach::kOthers);
    const std::string shared = dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string page = dir.Write("shared/index.html", "root's page");
    const std::string backup = dir.Write("shared/index.html~", "the backup's bytes");
    ASSERT_EQ(::chown(page.c_str(), c.page_owner, c.page_owner), 0);
    ASSERT_EQ(::chown(backup.c_str(), c.backup_owner, c.backup_owner), 0);
    PauseHookScope hook([&](PausePoint point, const std::string&) {
      if (c.page_gone && point == PausePoint::kBackupOpened)
        fs::remove(page);
    });

    Result r = RunCli({"restore", "--quiet", shared});

    EXPECT_EQ(r.code, c.restored ? 0 : 1) << r.err;
    if (c.restored) {
      EXPECT_EQ(ReadFile(page), "the backup's bytes");
      EXPECT_FALSE(fs::exists(backup));
      continue;
    }
    std::string why = c.why;
    why.replace(why.find("{backup}"), 8, backup);
    EXPECT_EQ(r.err, "quillbrook-cli: " + page + ": " + why + "\n");
    EXPECT_EQ(ReadFile(backup), "the backup's bytes");
    EXPECT_EQ(fs::exists(page), !c.page_gone);
    if (!c.page_gone) {
      EXPECT_EQ(ReadFile(page), "root's page");
    }
  }
}

}  // namespace
