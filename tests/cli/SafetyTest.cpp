// The batch command on a tree that another user may have prepared: links, planted files,
// leftovers, names with control bytes, pages reached twice.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Child.h"
#include "CliRun.h"
#include "Process.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CliResult;
using testing_support::kExpectedTail;
using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::TempDir;
using testing_support::WriteFile;

// Runs the command line on small trees built for each test, then compares the exit code, the
// messages and the bytes left on disk. A test plants its hazard first, runs one command over the
// tree, and then looks at both the pages and whatever the hazard could have damaged. Runs that
// only rewrite pages go through Replace, while other commands call RunCli directly and the run
// under another user needs a process of its own. The tests share constants but no files, so their
// order does not matter.
const std::string kPage = "<p>x</body>";
// The page is cut at its closing body tag: "<p>x" stays, and a CRLF and the tail take the place of
// "</body>".
const std::string kRewritten = "<p>x\r\n" + kExpectedTail;

// Puts `extra` before the paths, after the fixed options. kPage does not contain the marker, so
// the cut falls at the body tag.
CliResult Replace(const std::vector<std::string>& paths, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"replace", "--quiet", "--no-fsync", "--marker", "<!--m-->"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), paths.begin(), paths.end());
  return RunCli(args);
}

TEST(BackupSafetyTest, WhatSitsAtTheBackupNameIsReplacedNeverFollowed) {
  struct Case {
    const char* name;
    // A plain function pointer, so a plant can capture nothing and reaches the tree only through
    // `dir`.
    void (*plant)(const TempDir& dir);
  };
  const Case cases[] = {
      {"a link to another file",
       [](const TempDir& dir) {
         WriteFile(dir / "victim.txt", "victim");
         fs::create_symlink(dir / "victim.txt", dir / "site/page.htm~");
       }},
      {"a dangling link",
       [](const TempDir& dir) { fs::create_symlink(dir / "nowhere", dir / "site/page.htm~"); }},
      {"an empty file with a wide mode",
       [](const TempDir& dir) {
         WriteFile(dir / "site/page.htm~", "");
         ::chmod((dir / "site/page.htm~").c_str(), 0666);
         // Only root can give a file away; for other users the planted file already has the owner
         // checked below, and only the mode and the bytes tell.
         if (::geteuid() == 0)
           ::chown((dir / "site/page.htm~").c_str(), 65534, 65534);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string page = dir.Write("site/page.htm", kPage);
    // 0600 differs from the planted file's 0666, so a backup that kept the planted file's mode
    // would show.
    ASSERT_EQ(::chmod(page.c_str(), 0600), 0);
    c.plant(dir);

    CliResult r = Replace({page}, {"--backup"});

    ASSERT_EQ(r.code, 0) << r.err;
    const std::string backup = dir / "site/page.htm~";
    struct stat st;
    // lstat looks at the name itself; stat would follow a surviving link and report the victim as
    // a regular file.
    ASSERT_EQ(::lstat(backup.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the backup is a file of its own";
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the backup has the page's mode";
    EXPECT_EQ(st.st_uid, ::geteuid()) << "the backup has the page's owner";
    EXPECT_EQ(ReadFile(backup), kPage);
    // Only the first plant creates a victim; the other two have nothing outside the site to
    // compare.
    if (fs::exists(dir / "victim.txt")) {
      EXPECT_EQ(ReadFile(dir / "victim.txt"), "victim");
    }
    EXPECT_EQ(ReadFile(page), kRewritten);
  }
}

TEST(BackupSafetyTest, AFolderAtTheBackupNameStopsTheRunBeforeThePageIsTouched) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", kPage);
  fs::create_directory(dir / "page.htm~");
  CliResult r = Replace({page}, {"--backup"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "quillbrook-cli: Cannot create file " + page + "~: Is a directory\n");
  EXPECT_EQ(ReadFile(page), kPage);
  // The whole listing is compared, so a temporary file left behind by the failed run would show
  // too.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"page.htm", "page.htm~"}));
}

TEST(WalkSafetyTest, PassesOverLinksLeftoversAndCompressedPagesAndSaysSo) {
  TempDir dir;
  const std::string outside = dir.Write("outside/system.html", kPage);
  const std::string page = dir.Write("site/page.htm", kPage);
  dir.Write("site/index.html.gz", kPage);
  // A leftover's name is a dot, the page's name, ".quillbrook-" and here 24 hex digits.
  dir.Write("site/.page.htm.quillbrook-0123456789abcdef01234567", kPage);
  fs::create_symlink(outside, dir / "site/link.html");
  fs::create_directory_symlink(dir / "outside", dir / "site/linked-folder");

  CliResult r = Replace({dir / "site"});

  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(page), kRewritten);
  EXPECT_EQ(ReadFile(outside), kPage) << "a link out of the tree was followed";
  EXPECT_EQ(ReadFile(dir / "site/index.html.gz"), kPage);
  // The whole text is compared, in name order: ".page" before "link.html" before "linked-folder".
  // The compressed page gets no line.
  EXPECT_EQ(r.err, "quillbrook-cli: passed over " + (dir / "site/.page.htm.quillbrook-") +
                       "0123456789abcdef01234567: left over from an interrupted run; remove it\n"
                       "quillbrook-cli: passed over " +
                       (dir / "site/link.html") +
                       ": a symbolic link, which a folder run does not follow\n"
                       "quillbrook-cli: passed over " +
                       (dir / "site/linked-folder") +
                       ": a symbolic link, which a folder run does not follow\n");
}

TEST(WalkSafetyTest, NoCommandFollowsALinkOutOfTheTree) {
  TempDir dir;
  dir.Write("outside/Target.HTML", "<a href=Elsewhere.HTM>");
  dir.Write("site/Page.HTML", "<a href=Gone.htm>");
  fs::create_symlink(dir / "outside/Target.HTML", dir / "site/Link.HTML");
  struct Case {
    std::vector<std::string> args;
  };
  for (const Case& c :
       {Case{{"lowercase", "--quiet", dir / "site"}}, Case{{"check", dir / "site"}},
        Case{{"replace", "--quiet", "--no-fsync", "--marker", "<!--m-->", dir / "site"}}}) {
    CliResult r = RunCli(c.args);
    EXPECT_NE(r.err.find("passed over " + (dir / "site/Link.HTML")), std::string::npos)
        << c.args[0] << ": " << r.err;
    EXPECT_EQ(ReadFile(dir / "outside/Target.HTML"), "<a href=Elsewhere.HTM>") << c.args[0];
    // Still a link under its capital letters: lowercase has not renamed it, and no command has put
    // a regular file in its place.
    EXPECT_TRUE(fs::is_symlink(dir / "site/Link.HTML")) << c.args[0];
  }
}

TEST(WalkSafetyTest, AnUnreadableFolderIsNamedAndTheWalkGoesOn) {
  // Root reads every folder, so the command runs as nobody, on a tree that nobody owns but
  // for one folder.
  TempDir dir(TempDir::Reach::kOthers);
  dir.Write("site/a/page.htm", kPage);
  const std::string b = dir.Write("site/b/page.htm", kPage);
  const bool root = ::geteuid() == 0;
  if (root) {
    // site/a is left out, so it stays root's, while the run as nobody can still write beside the
    // page in site/b.
    for (const char* p : {"site", "site/b", "site/b/page.htm"})
      ASSERT_EQ(::chown((dir / p).c_str(), testing_support::kNobody, testing_support::kNogroup), 0);
  }
  // Mode 0 shuts out the owner as well, so the case also holds when the test does not run as root.
  ASSERT_EQ(::chmod((dir / "site/a").c_str(), 0), 0);
  testing_support::ProcessResult r = testing_support::RunCliProcess(
      {"replace", "--quiet", "--no-fsync", "--marker", "<!--m-->", dir / "site"},
      {.file_size_limit = RLIM_INFINITY, .as_nobody = root, .input = {}});
  ::chmod((dir / "site/a").c_str(), 0755);
  if (!r.not_run.empty())
    GTEST_SKIP() << r.not_run;
  // One unreadable folder makes the exit code 1, though the page in the other folder is still
  // rewritten.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "quillbrook-cli: cannot read the folder " + (dir / "site/a") + ": Permission denied\n");
  EXPECT_EQ(ReadFile(b), kRewritten);
}

TEST(OutputSafetyTest, ControlBytesInNamesReachNoTerminal) {
  TempDir dir;
  // Holds terminal sequences: ESC ]0; up to BEL sets a window title, and ESC [2K erases a line.
  const std::string name = "evil\x1b]0;owned\x07\x1b[2K.HTM";
  dir.Write("site/" + name, kPage);
  CliResult dry = RunCli({"lowercase", "--dry-run", dir / "site"});
  // Each control byte is printed as a backslash, "x" and two hex digits; lowercasing changes only
  // "K.HTM" to "k.htm".
  EXPECT_EQ(dry.out, (dir / "site/evil\\x1b]0;owned\\x07\\x1b[2K.HTM") + " -> " +
                         (dir / "site/evil\\x1b]0;owned\\x07\\x1b[2k.htm") + "\n");
  CliResult replace =
      RunCli({"replace", "--dry-run", "--quiet", "--marker", "<!--m-->", dir / "site"});
  EXPECT_EQ(replace.out.find('\x1b'), std::string::npos) << replace.out;
  EXPECT_NE(replace.out.find("evil\\x1b]0;owned"), std::string::npos) << replace.out;
}

TEST(OnePassPerFileTest, APageReachedTwiceIsRewrittenOnceAndTheSecondIsReported) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", kPage);
  // No file is called PAGE.HTM; the name is matched to page.htm without regard to case, so both
  // arguments reach one file.
  CliResult r = Replace({page, dir / "PAGE.HTM"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(page), kRewritten);
  EXPECT_EQ(r.err, "quillbrook-cli: " + (dir / "PAGE.HTM") +
                       ": left as it is: already rewritten in this run\n");
}

TEST(ListSafetyTest, ANulByteInAListLineIsAnErrorNamingTheLine) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", kPage);
  // The name the second line would give if its NUL were dropped; cut at the NUL, the line would
  // name page.htm again.
  dir.Write("page.htm.x", kPage);
  // The NUL is added as a counted string, because a literal would end at it and lose the ".x".
  const std::string list =
      dir.Write("list.txt", page + "\n" + page + std::string(1, '\0') + ".x\n");
  for (const char* command : {"replace", "lowercase", "check"}) {
    std::vector<std::string> args = {command, "--list", list};
    // Only replace is given a marker, and it goes right after the command's name.
    if (std::string(command) == "replace")
      args.insert(args.begin() + 1, {"--marker", "<!--m-->"});
    CliResult r = RunCli(args);
    EXPECT_EQ(r.code, 2) << command;
    EXPECT_EQ(r.err, "quillbrook-cli: Cannot open file " + list + ": line 2 holds a NUL byte\n")
        << command;
    EXPECT_EQ(ReadFile(page), kPage) << command;
  }
}

// The page comes as an argument and its folder through the list on standard input. The page is
// renamed inside "Site", whose capital stays, and the report about the folder does not make the
// run fail.
TEST(LowercaseSafetyTest, AListedFolderKeepsItsName) {
  TempDir dir;
  dir.Write("Site/Page.HTM", kPage);
  CliResult r =
      RunCli({"lowercase", "--quiet", dir / "Site/Page.HTM", "--list", "-"}, dir / "Site" + "\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "quillbrook-cli: " + (dir / "Site") +
                       ": a folder, which keeps its name; left as it is\n");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"Site", "Site/page.htm"}));
}

}  // namespace
