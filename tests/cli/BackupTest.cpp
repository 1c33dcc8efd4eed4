// `quillbrook-cli replace --backup`: the page's previous bytes are kept beside it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CliRun.h"
#include "TempDir.h"
#include "TestHelpers.h"
#include "cli/BackupOptions.h"
#include "cli/Cli.h"
#include "platform/Place.h"
#include "platform/Process.h"
#include "runs/Backup.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

using Result = testing_support::CliResult;
using testing_support::CliResult;
using testing_support::FromEnvironment;
using testing_support::RunCli;

// Line ends of every kind and bytes that are not UTF-8: the backup must be the file's bytes,
// not the line list's normalised text.
const std::string kOldPage = "<A HREF=X.htm>\r<p>\xcd\xee</p>\n<a href=Y.HTM>\r\n</body>tail";

std::vector<std::string> Replace(const std::string& page, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"replace", "--no-fsync", "--marker", "<!--tail-->"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(page);
  return args;
}

TEST(BackupTest, KeepsThePreviousBytesBesideTheFileThatWasOpened) {
  struct Case {
    const char* page;                // as written
    const char* given;               // as named on the command line
    const char* option;              // --backup, or --suffix
    std::vector<std::string> names;  // in the folder afterwards
  };
  for (const Case& c : std::vector<Case>{
           {"Page.htm", "Page.htm", "--backup", {"Page.htm", "Page.htm~"}},
           {"page.htm", "page.htm", "--suffix=.orig", {"page.htm", "page.htm.orig"}},
           // The path is lowercased and resolved regardless of case, as the run does.
           {"Docs/Page.HTM",
            "Docs/PAGE.htm",
            "--backup",
            {"Docs", "Docs/Page.HTM", "Docs/Page.HTM~"}},
       }) {
    TempDir dir;
    const std::string page = dir.Write(c.page, kOldPage);
    Result r = RunCli(Replace(dir / c.given, {c.option}));
    ASSERT_EQ(r.code, 0) << c.given << " " << c.option << ": " << r.err;
    EXPECT_EQ(ReadFile(dir / c.names.back()), kOldPage) << c.names.back();
    EXPECT_NE(ReadFile(page).find("\r\n<a href=y.htm>\r\n"), std::string::npos)  // rewritten
        << c.page;
    EXPECT_EQ(dir.List(), c.names) << c.page;
  }
}

TEST(BackupTest, ASecondRunReplacesTheBackupWithThePageAsItWasThen) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", kOldPage);
  ASSERT_EQ(RunCli(Replace(page, {"--backup"})).code, 0);
  const std::string first = ReadFile(page);
  ASSERT_EQ(RunCli(Replace(page, {"--backup", "--force"})).code, 0);
  EXPECT_EQ(ReadFile(page + "~"), first);
}

TEST(BackupTest, AFolderRunTwiceLeavesTheFirstRunsBackupsAlone) {
  TempDir dir;
  const std::string page = dir.Write("site/page.htm", kOldPage);
  ASSERT_EQ(RunCli(Replace(dir / "site", {"--suffix=.htm.bak"})).code, 0);
  const std::string first = ReadFile(page);
  ASSERT_EQ(RunCli(Replace(dir / "site", {"--suffix=.htm.bak", "--force"})).code, 0);
  EXPECT_EQ(ReadFile(page + ".htm.bak"), first);
  EXPECT_EQ(dir.List(),
            (std::vector<std::string>{"site", "site/page.htm", "site/page.htm.htm.bak"}));
}

TEST(BackupTest, ANewBackupHasThePagesPermissions) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", kOldPage);
  ASSERT_EQ(::chmod(page.c_str(), 0600), 0);
  ASSERT_EQ(RunCli(Replace(page, {"--backup"})).code, 0);
  struct stat st;
  ASSERT_EQ(::stat((page + "~").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(BackupTest, NoBackupWithoutTheOptionOrOnADryRun) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", kOldPage);
  ASSERT_EQ(RunCli(Replace(page, {"--dry-run", "--backup"})).code, 0);
  EXPECT_EQ(ReadFile(page), kOldPage);
  ASSERT_EQ(RunCli(Replace(page)).code, 0);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"page.htm"}));
}

TEST(BackupTest, AFailedBackupStopsTheRunBeforeThePageIsTouched) {
  TempDir dir;
  const std::string first = dir.Write("a.htm", kOldPage);
  const std::string second = dir.Write("b.htm", kOldPage);
  const std::string third = dir.Write("c.htm", kOldPage);
  // A folder where the backup of b.htm would go.
  ASSERT_EQ(::mkdir((second + "~").c_str(), 0755), 0);
  Result r = RunCli(Replace(dir.path(), {"--backup"}));
  EXPECT_EQ(r.code, 1);
  // The summary says how far the run got and which page it did not reach.
  EXPECT_EQ(r.err, "quillbrook-cli: Cannot create file " + second +
                       "~: Is a directory\n"
                       "quillbrook-cli: the run stopped at the failure; not reached:\n  " +
                       third +
                       "\n3 pages: 0 cut at the marker, 1 at the closing body tag, 0 with no tail "
                       "found, 0 skipped, 1 failed; stopped at the first failure, 1 not reached "
                       "(listed above)\n");
  EXPECT_EQ(ReadFile(first + "~"), kOldPage);
  EXPECT_NE(ReadFile(first), kOldPage);
  EXPECT_EQ(ReadFile(second), kOldPage);
  EXPECT_EQ(ReadFile(third), kOldPage);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.htm", "a.htm~", "b.htm", "b.htm~", "c.htm"}));
}

// Runs the command in a child process whose files may grow to `limit` bytes at most, and
// returns its exit code and (through a temporary file) its standard error.
int RunWithFileSizeLimit(const std::vector<std::string>& args, rlim_t limit, std::string* err) {
  TempDir scratch;
  const std::string err_file = scratch / "err";
  pid_t child = ::fork();
  if (child == 0) {
    platform::IgnoreFileSizeSignal();
    struct rlimit most = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &most);
    Result r = RunCli(args);
    testing_support::WriteFile(err_file, r.err);  // far below the limit
    ::_exit(r.code);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  *err = ReadFile(err_file);
  return WEXITSTATUS(status);
}

// Either write may fail: the backup's or, after it, the page's. The page stays as it was, an
// earlier backup is replaced only by a complete copy of the page, and a backup that was new is
// removed again.
TEST(BackupTest, AWriteThatFailsLeavesThePageAndAnyBackupWhole) {
  struct Case {
    const char* failing;  // the write that fails
    std::string page;
    std::string tail;                          // the replacement lines; empty: no --with
    std::optional<std::string> backup_before;  // the bytes of page.htm~ before; none: no file
    std::string failed_file;                   // after the page's path, in the error
    std::optional<std::string> backup_after;   // the bytes of page.htm~ afterwards
  };
  const std::string small = "<p>old</p></body>";
  const std::string big = std::string(20000, 'x') + "</body>";
  const std::string earlier = "the earlier backup";
  for (const Case& c : std::vector<Case>{
           {"the backup", big, "", earlier, "~", earlier},
           {"a new backup", big, "", std::nullopt, "~", std::nullopt},
           {"the page after its backup", small, std::string(20000, 'x'), earlier, "", small},
       }) {
    TempDir dir;
    const std::string page = dir.Write("page.htm", c.page);
    if (c.backup_before)
      dir.Write("page.htm~", *c.backup_before);
    std::vector<std::string> options = {"--backup"};
    std::vector<std::string> names = {"page.htm"};
    if (c.backup_after)
      names.push_back("page.htm~");
    if (!c.tail.empty()) {
      options.insert(options.end(), {"--with", dir.Write("tail.txt", c.tail)});
      names.push_back("tail.txt");
    }
    std::string err;
    EXPECT_EQ(RunWithFileSizeLimit(Replace(page, options), 4096, &err), 1) << c.failing;
    const std::string said =
        "quillbrook-cli: " + page + c.failed_file + ": Stream write error: File too large\n";
    EXPECT_EQ(err.substr(0, said.size()), said) << err;
    EXPECT_EQ(ReadFile(page), c.page) << c.failing;
    if (c.backup_after) {
      EXPECT_EQ(ReadFile(page + "~"), *c.backup_after) << c.failing;
    }
    EXPECT_EQ(dir.List(), names) << c.failing;
  }
}

CliResult RunWithEnv(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env) {
  std::istringstream in;
  std::ostringstream out, err;
  cli::Streams streams{in, out, err, false, [&](const std::string& name) {
                         auto it = env.find(name);
                         if (it == env.end())
                           return name == "XDG_STATE_HOME" ? FromEnvironment(name) : std::nullopt;
                         return std::optional<std::string>(it->second);
                       }};
  const int code = cli::Run(args, streams);
  return {code, out.str(), err.str()};
}

// Each control, from --backup=CONTROL or VERSION_CONTROL, over two runs on a page that may have
// a numbered backup already: the names in the folder afterwards.
TEST(BackupTest, TheControlsNameBackupsAsTheGnuToolsDo) {
  struct Case {
    std::vector<std::string> options;
    std::map<std::string, std::string> env;
    bool numbered_before;  // page.htm.~3~ is there before the first run
    std::vector<std::string> names;
  };
  const std::vector<std::string> page_only = {"page.htm"};
  const std::vector<Case> cases = {
      {{}, {{"VERSION_CONTROL", "numbered"}}, false, page_only},  // no --backup: no backups
      {{"--backup=none"}, {}, false, page_only},
      {{"--backup=off"}, {{"VERSION_CONTROL", "t"}}, false, page_only},
      {{"--backup=numbered"}, {}, false, {"page.htm", "page.htm.~1~", "page.htm.~2~"}},
      {{"--backup=t"}, {}, true, {"page.htm", "page.htm.~3~", "page.htm.~4~", "page.htm.~5~"}},
      {{"--backup=existing"}, {}, false, {"page.htm", "page.htm~"}},
      {{"--backup=nil"}, {}, true, {"page.htm", "page.htm.~3~", "page.htm.~4~", "page.htm.~5~"}},
      {{"--backup"}, {}, false, {"page.htm", "page.htm~"}},  // existing by default
      {{"--backup"},
       {{"VERSION_CONTROL", "numbered"}},
       false,
       {"page.htm", "page.htm.~1~", "page.htm.~2~"}},
      {{"--backup=simple"}, {}, true, {"page.htm", "page.htm.~3~", "page.htm~"}},
      {{"--backup=never", "--suffix=.bak"}, {}, false, {"page.htm", "page.htm.bak"}},
      {{"--suffix=.orig"}, {}, false, {"page.htm", "page.htm.orig"}},  // --suffix asks too
      {{"--backup"}, {{"SIMPLE_BACKUP_SUFFIX", ".old"}}, false, {"page.htm", "page.htm.old"}},
      {{"--backup", "--suffix=.new"},
       {{"SIMPLE_BACKUP_SUFFIX", ".old"}},
       false,
       {"page.htm", "page.htm.new"}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& o : c.options)
      trace += o + " ";
    for (const auto& [name, value] : c.env)
      trace += name + "=" + value + " ";
    SCOPED_TRACE(trace + (c.numbered_before ? "with page.htm.~3~" : ""));
    TempDir dir;
    const std::string page = dir.Write("page.htm", kOldPage);
    if (c.numbered_before)
      dir.Write("page.htm.~3~", "third");
    std::vector<std::string> options = c.options;
    options.push_back("--force");  // the second run cuts below the first run's tail
    for (int run = 0; run < 2; ++run) {
      CliResult r = RunWithEnv(Replace(page, options), c.env);
      ASSERT_EQ(r.code, 0) << r.err;
    }
    EXPECT_EQ(dir.List(), c.names);
    if (c.numbered_before) {
      EXPECT_EQ(ReadFile(page + ".~3~"), "third") << "an earlier backup is never overwritten";
    }
  }
}

TEST(BackupTest, AWrongControlOrSuffixIsAUsageError) {
  struct Case {
    std::vector<std::string> options;
    std::map<std::string, std::string> env;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"--backup=sometimes"}, {}, "the backup control \"sometimes\" (--backup) is none of"},
      {{"--backup"}, {{"VERSION_CONTROL", "bogus"}}, "\"bogus\" (VERSION_CONTROL) is none of"},
      {{"--backup", "--suffix", ""}, {}, "the backup suffix \"\" (--suffix) is empty"},
      {{"--backup"}, {{"SIMPLE_BACKUP_SUFFIX", ""}}, "\"\" (SIMPLE_BACKUP_SUFFIX) is empty"},
      {{"--suffix=a/b"}, {}, "must not contain \"/\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    TempDir dir;
    const std::string page = dir.Write("page.htm", kOldPage);
    CliResult r = RunWithEnv(Replace(page, c.options), c.env);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(page), kOldPage);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"page.htm"});
  }
}

// A folder run passes over backups of every form, whatever --suffix this run has.
TEST(BackupTest, AFolderRunPassesOverBackupsOfEveryForm) {
  TempDir dir;
  const std::string page = dir.Write("site/page.htm", kOldPage);
  for (const char* name : {"site/page.htm~", "site/page.htm.~2~", "site/page.htm.bak"})
    dir.Write(name, kOldPage);
  CliResult r = RunCli(Replace(dir / "site", {"--suffix=.bak"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("1 page: "), std::string::npos) << r.err;
  for (const char* name : {"site/page.htm~", "site/page.htm.~2~"})
    EXPECT_EQ(ReadFile(dir / name), kOldPage) << name;
  EXPECT_EQ(ReadFile(dir / "site/page.htm.bak"), kOldPage);
  EXPECT_NE(ReadFile(page), kOldPage);
}

}  // namespace

// Only names PAGE.~N~ count, N from 1 with no leading zero and at most 9 digits, each for the
// page whose name is all that comes before its last ".~N~".
TEST(BackupNumbersTest, OnlyAPagesOwnNumberedBackupsCount) {
  struct Case {
    std::vector<const char*> names;
    long highest;  // of page.htm
  };
  const Case cases[] = {
      {{}, 0},
      {{"page.htm.~1~", "page.htm.~12~", "page.htm.~3~"}, 12},
      {{"page.htm.~0~", "page.htm.~01~", "page.htm.~~", "page.htm~", "page.htm.~2"}, 0},
      {{"page.htm.~1234567890~", "page.htm.~999999999~"}, 999999999},
      {{"page.htm.~1~.~7~", "xpage.htm.~8~", "page.htmx.~9~", "PAGE.HTM.~6~", "page.htm.~2x~"}, 0},
      {{"page.htm.~1~.~7~", "page.htm.~4~"}, 4},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const char* name : c.names)
      trace += std::string(name) + " ";
    SCOPED_TRACE(trace);
    TempDir dir;
    const std::string page = dir.Write("page.htm", "page");
    for (const char* name : c.names)
      dir.Write(name, "old");
    runs::BackupNumbers numbers;
    EXPECT_EQ(numbers.Highest(page), c.highest);
  }
  TempDir dir;
  dir.Write("page.htm.~1~.~7~", "old");
  runs::BackupNumbers numbers;
  EXPECT_EQ(numbers.Highest(dir / "page.htm.~1~"), 7) << "a backup's name is a page name too";
}

// A folder is listed at its first use only: the numbers a run gives and the backups restore
// removes are kept in step, and every name a control gives is the one it gave before.
TEST(BackupNumbersTest, AFolderIsListedOnceAndTheNumbersFollowTheRun) {
  TempDir dir;
  const std::string page = dir.Write("site/page.htm", "page");
  const std::string other = dir.Write("site/other.htm", "other");
  dir.Write("site/page.htm.~2~", "old");
  runs::BackupNumbers numbers;
  const runs::BackupPolicy numbered{runs::BackupControl::kNumbered, "~"};
  const runs::BackupPolicy existing{runs::BackupControl::kExisting, "~"};
  const runs::BackupPolicy simple{runs::BackupControl::kSimple, "~"};
  EXPECT_EQ(simple.NameFor(page, numbers), page + "~");
  EXPECT_EQ(existing.NameFor(other, numbers), other + "~");
  dir.Write("site/page.htm.~5~", "made by another program after the listing");
  dir.Write("site/other.htm.~1~", "made by another program after the listing");
  EXPECT_EQ(existing.NameFor(page, numbers), page + ".~3~");
  EXPECT_EQ(numbered.NameFor(page, numbers), page + ".~4~") << "a number is given once";
  EXPECT_EQ(existing.NameFor(other, numbers), other + "~") << "the folder was listed before";
  EXPECT_EQ(numbers.Highest(page), 4);

  platform::Result<platform::Place> place = platform::PlaceOfName(page);
  ASSERT_TRUE(place);
  runs::BackupNumbers restoring;
  dir.Write("site/page.htm.~3~", "old");
  EXPECT_EQ(restoring.Highest(place.value()), 5);
  restoring.Removed(place.value(), 5);
  EXPECT_EQ(restoring.Highest(place.value()), 3);
  long number = 0;
  EXPECT_EQ(runs::NewestBackupName(place.value(), ".bak", restoring, number), "page.htm.~3~");
  EXPECT_EQ(number, 3);
  for (long n : {3, 2})
    restoring.Removed(place.value(), n);
  EXPECT_EQ(runs::NewestBackupName(place.value(), ".bak", restoring, number), "page.htm.bak");
  EXPECT_EQ(number, 0);
}
