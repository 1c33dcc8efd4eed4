// `quillbrook-cli replace --backup`: the page's previous bytes are kept beside it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "cli/Cli.h"
#include "platform/Process.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

// Runs the command inside the test process with empty standard input. Standard output is
// discarded, and standard error is handed back only if the caller asks for it.
int RunCli(std::vector<std::string> args, std::string* err = nullptr) {
  std::istringstream in;
  std::ostringstream out, errs;
  int code = cli::Run(args, {in, out, errs, false});
  if (err != nullptr)
    *err = errs.str();
  return code;
}

// Line ends of every kind and bytes that are not UTF-8: the backup must be the file's bytes,
// not the line list's normalised text.
const std::string kOldPage = "<A HREF=X.htm>\r<p>\xcd\xee</p>\n<a href=Y.HTM>\r\n</body>tail";

// Builds the argument list with the extra options ahead of the page path. The marker does not
// occur in kOldPage, so that page is cut at its closing body tag.
std::vector<std::string> Replace(const std::string& page, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"replace", "--no-fsync", "--marker", "<!--tail-->"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(page);
  return args;
}

TEST(BackupTest, KeepsThePreviousBytesBesideThePage) {
  TempDir dir;
  const std::string page = dir.Write("Page.htm", kOldPage);
  ASSERT_EQ(RunCli(Replace(page, {"--backup"})), 0);
  // A backup made from the loaded lines would have CRLF in place of the lone CR and LF, and so
  // differ from these bytes.
  EXPECT_EQ(ReadFile(page + "~"), kOldPage);
  EXPECT_NE(ReadFile(page), kOldPage);
  // In the old page this link followed a lone LF and read Y.HTM, so one search proves both the new
  // line ends and the lowercased link.
  EXPECT_NE(ReadFile(page).find("\r\n<a href=y.htm>\r\n"), std::string::npos);  // rewritten
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"Page.htm", "Page.htm~"}));
}

TEST(BackupTest, TakesASuffix) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", kOldPage);
  // The suffix is added to the whole name and does not replace the extension: page.htm becomes
  // page.htm.orig.
  ASSERT_EQ(RunCli(Replace(page, {"--backup=.orig"})), 0);
  EXPECT_EQ(ReadFile(page + ".orig"), kOldPage);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"page.htm", "page.htm.orig"}));
}

TEST(BackupTest, ASecondRunReplacesTheBackupWithThePageAsItWasThen) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", kOldPage);
  ASSERT_EQ(RunCli(Replace(page, {"--backup"})), 0);
  // These are the bytes after the first run. The second run's backup must hold them, so the
  // original page is no longer kept anywhere.
  const std::string first = ReadFile(page);
  ASSERT_EQ(RunCli(Replace(page, {"--backup"})), 0);
  EXPECT_EQ(ReadFile(page + "~"), first);
}

TEST(BackupTest, AFolderRunTwiceLeavesTheFirstRunsBackupsAlone) {
  TempDir dir;
  const std::string page = dir.Write("site/page.htm", kOldPage);
  // The backup is named page.htm.htm.bak, which contains .htm but does not end in it. If the
  // second run took it for a page, a backup of the backup would appear in the listing.
  ASSERT_EQ(RunCli(Replace(dir / "site", {"--backup=.htm.bak"})), 0);
  const std::string first = ReadFile(page);
  ASSERT_EQ(RunCli(Replace(dir / "site", {"--backup=.htm.bak"})), 0);
  EXPECT_EQ(ReadFile(page + ".htm.bak"), first);
  EXPECT_EQ(dir.List(),
            (std::vector<std::string>{"site", "site/page.htm", "site/page.htm.htm.bak"}));
}

TEST(BackupTest, TheBackupOfAListedPathIsBesideTheFileThatWasOpened) {
  TempDir dir;
  dir.Write("Docs/Page.HTM", kOldPage);
  // The list line is lowercased and resolved regardless of case, as the run does.
  ASSERT_EQ(RunCli(Replace(dir / "Docs/PAGE.htm", {"--backup"})), 0);
  // The argument says PAGE.htm and the list line is lowercased, yet the backup takes its name from
  // the file on disk, Page.HTM.
  EXPECT_EQ(ReadFile(dir / "Docs/Page.HTM~"), kOldPage);
}

TEST(BackupTest, ANewBackupHasThePagesPermissions) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", kOldPage);
  // 0600 is narrower than what a common umask gives a new file, so a backup created with default
  // permissions would be noticed.
  ASSERT_EQ(::chmod(page.c_str(), 0600), 0);
  ASSERT_EQ(RunCli(Replace(page, {"--backup"})), 0);
  struct stat st;
  ASSERT_EQ(::stat((page + "~").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(BackupTest, NoBackupWithoutTheOptionOrOnADryRun) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", kOldPage);
  // The dry run overrides --backup, so neither the page nor a copy is written. The second run does
  // write the page, but without the option it leaves no copy.
  ASSERT_EQ(RunCli(Replace(page, {"--dry-run", "--backup"})), 0);
  EXPECT_EQ(ReadFile(page), kOldPage);
  ASSERT_EQ(RunCli(Replace(page)), 0);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"page.htm"}));
}

TEST(BackupTest, ASuffixWithASlashIsWrongUsage) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", kOldPage);
  std::string err;
  // Exit code 2 means wrong usage, as opposed to 1 for a run that failed. The suffix is refused
  // before any page is changed.
  EXPECT_EQ(RunCli(Replace(page, {"--backup=/x"}), &err), 2);
  EXPECT_NE(err, "");
  EXPECT_EQ(ReadFile(page), kOldPage);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"page.htm"}));
}

TEST(BackupTest, AFailedBackupStopsTheRunBeforeThePageIsTouched) {
  TempDir dir;
  const std::string first = dir.Write("a.htm", kOldPage);
  const std::string second = dir.Write("b.htm", kOldPage);
  const std::string third = dir.Write("c.htm", kOldPage);
  // A folder where the backup of b.htm would go.
  ASSERT_EQ(::mkdir((second + "~").c_str(), 0755), 0);
  std::string err;
  // The checks below rely on the pages being taken in name order: a.htm is finished, b.htm fails
  // at its backup, and c.htm is never reached.
  EXPECT_EQ(RunCli(Replace(dir.path(), {"--backup"}), &err), 1);
  EXPECT_EQ(err, "quillbrook-cli: Cannot create file " + second + "~: Is a directory\n");
  EXPECT_EQ(ReadFile(first + "~"), kOldPage);
  EXPECT_NE(ReadFile(first), kOldPage);
  EXPECT_EQ(ReadFile(second), kOldPage);
  EXPECT_EQ(ReadFile(third), kOldPage);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.htm", "a.htm~", "b.htm", "b.htm~", "c.htm"}));
}

// Runs the command in a child process whose files may grow to `limit` bytes at most, and
// returns its exit code and (through a temporary file) its standard error.
int RunWithFileSizeLimit(const std::vector<std::string>& args, rlim_t limit, std::string* err) {
  // A folder of its own keeps the error file out of the listing of the folder under test.
  TempDir scratch;
  const std::string err_file = scratch / "err";
  pid_t child = ::fork();
  if (child == 0) {
    // Must come before the command runs; otherwise the first oversized write would kill the child,
    // and the caller would get -1 instead of an exit code.
    platform::IgnoreFileSizeSignal();
    struct rlimit r = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &r);
    std::string text;
    // The captured text exists only in the child's memory, so it has to travel to the parent
    // through a file.
    int code = RunCli(args, &text);
    testing_support::WriteFile(err_file, text);  // far below the limit
    ::_exit(code);
  }
  // A failed fork, a failed wait and death by a signal all give -1, which cannot be mistaken for
  // an exit code because those are never negative.
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  *err = ReadFile(err_file);
  return WEXITSTATUS(status);
}

TEST(BackupTest, AFailedBackupLeavesThePageAndTheEarlierBackupIntact) {
  TempDir dir;
  const std::string big(20000, 'x');
  // The parent writes this page without a limit. At 20007 bytes its copy cannot fit in 4096, so
  // the run fails at the backup, before the page is saved.
  const std::string page = dir.Write("page.htm", big + "</body>");
  dir.Write("page.htm~", "the earlier backup");
  std::string err;
  EXPECT_EQ(RunWithFileSizeLimit(Replace(page, {"--backup"}), 4096, &err), 1);
  // The path in the message ends in "~", which shows that the backup failed and not the page.
  EXPECT_EQ(err, "quillbrook-cli: " + page + "~: Stream write error: File too large\n");
  EXPECT_EQ(ReadFile(page), big + "</body>");
  EXPECT_EQ(ReadFile(page + "~"), "the earlier backup");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"page.htm", "page.htm~"}));
}

TEST(BackupTest, AFailedSaveAfterTheBackupLeavesThePageIntact) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", "<p>old</p></body>");
  // The page has only 17 bytes, so its backup fits under the limit. The 20000-byte replacement
  // makes the new page too large, which moves the failure to the save.
  const std::string tail = dir.Write("tail.txt", std::string(20000, 'x'));
  dir.Write("page.htm~", "the earlier backup");
  std::string err;
  EXPECT_EQ(RunWithFileSizeLimit(Replace(page, {"--backup", "--with", tail}), 4096, &err), 1);
  EXPECT_EQ(err, "quillbrook-cli: " + page + ": Stream write error: File too large\n");
  EXPECT_EQ(ReadFile(page), "<p>old</p></body>");
  // The backup was replaced only by a complete copy of the page.
  EXPECT_EQ(ReadFile(page + "~"), "<p>old</p></body>");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"page.htm", "page.htm~", "tail.txt"}));
}

}  // namespace
