// Undo after the worst endings of a run: the run killed (SIGKILL, which it cannot catch) at
// many points, and the journal's file system full. Undo then gives back the tree as it was,
// or names exactly the files it could not take back.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Harness.h"
#include "TreeListing.h"
#include "platform/TempFiles.h"

namespace faults {
namespace {

// The tree under a folder (TreeListing.h). The temporary files a killed run leaves are kept
// apart: a run killed by SIGKILL cannot remove them, and the next run over the folder names
// them for removal.
struct Tree {
  std::map<std::string, std::string> entries;
  std::vector<std::string> temps;
};

Tree TreeOf(const std::string& folder) {
  testing_support::TreeListing listed = testing_support::ListTree(
      folder, [](const std::string& name) { return platform::IsTemporaryName(name); });
  return {std::move(listed.entries), std::move(listed.passed_over)};
}

// The paths (relative) where two trees differ.
std::set<std::string> Differing(const Tree& got, const Tree& want) {
  std::set<std::string> paths;
  for (const auto& [path, line] : want.entries) {
    auto it = got.entries.find(path);
    if (it == got.entries.end() || it->second != line)
      paths.insert(path);
  }
  for (const auto& [path, line] : got.entries)
    if (!want.entries.contains(path))
      paths.insert(path);
  return paths;
}

// The last names of paths, sorted.
std::vector<std::string> Names(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  for (const std::string& p : paths)
    names.push_back(p.substr(p.rfind('/') + 1));
  std::sort(names.begin(), names.end());
  return names;
}

std::string Lines(const std::set<std::string>& paths) {
  return JoinLines(std::vector<std::string>(paths.begin(), paths.end()));
}

constexpr const char* kMarker = "<!--counter-->";

// A site of a few hundred small pages in four folders, names in mixed case, each page with
// references in the wrong case (for fix-links and lowercase to mend) and a counter to cut.
void WriteManyPages(const std::string& site, int pages) {
  for (int i = 0; i < pages; ++i) {
    const std::string folder = "Sec" + std::to_string(i % 4);
    const std::string name = "Page" + std::to_string(i) + ".HTM";
    const std::string next =
        "../SEC" + std::to_string((i + 1) % 4) + "/page" + std::to_string((i + 1) % pages) + ".HTM";
    WriteFile(site + "/" + folder + "/" + name,
              "<html><body>\r\n<h1>Page " + std::to_string(i) + "</h1>\r\n<a href=\"" + next +
                  "\">next</a> <a href=\"../INDEX.HTM\">home</a>\r\n" + kMarker +
                  "old counter\r\n</body></html>\r\n");
  }
  WriteFile(site + "/Index.htm", "<a href=\"sec0/page0.htm\">first</a>\r\n<!--counter-->x\r\n");
}

std::string StraceMissing() {
  TempDir dir;
  const int status =
      RunProgram({"strace", "-f", "-o", "/dev/null", "-e", "trace=write,writev", "-e",
                  "inject=write,writev:signal=KILL:when=1", testing_support::CliPath(), "--help"},
                 dir / "err");
  if (status < 0 || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
    return "strace cannot kill a process at a system call here (status " + std::to_string(status) +
           "): " + ReadFile(dir / "err");
  return "";
}

// The kill: at the `nth` call of `syscall` (of any one of them, each counted apart) made by the
// run, SIGKILL before the call is made.
struct KillPoint {
  const char* syscall;
  int nth;
};

// The command line that runs the program with `args`, killed (SIGKILL) at `point`.
std::vector<std::string> KilledAt(const KillPoint& point, const std::vector<std::string>& args) {
  std::vector<std::string> line = {
      "env",
      "ASAN_OPTIONS=detect_leaks=0",
      "strace",
      "-f",
      "-o",
      "/dev/null",
      "-e",
      std::string("trace=") + point.syscall,
      "-e",
      std::string("inject=") + point.syscall + ":signal=KILL:when=" + std::to_string(point.nth),
      testing_support::CliPath()};
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

struct Job {
  const char* name;
  std::vector<std::string> args;  // before the site
};

void PrintTo(const Job& job, std::ostream* os) {
  *os << job.name;
}
void PrintTo(const KillPoint& point, std::ostream* os) {
  *os << point.syscall << " #" << point.nth;
}

using KillCase = std::tuple<Job, KillPoint>;

class KilledRun : public ::testing::TestWithParam<KillCase> {};

// The paths undo names on standard error as left as they are, relative to the site.
std::set<std::string> NamedAsLeft(const std::string& err, const std::string& site) {
  std::set<std::string> named;
  const std::string prefix = "quillbrook-cli: " + site + "/";
  size_t at = 0;
  while ((at = err.find(prefix, at)) != std::string::npos) {
    const size_t start = at + prefix.size();
    const size_t end = err.find(": ", start);
    named.insert(err.substr(start, end - start));
    at = start;
  }
  return named;
}

TEST_P(KilledRun, UndoGivesBackTheTreeOrNamesWhatItCouldNot) {
  if (std::string why = StraceMissing(); !why.empty())
    GTEST_SKIP() << why;
  const auto& [job, point] = GetParam();
  TempDir dir;
  const std::string site = dir / "site";
  const std::string store = dir / "store";
  WriteManyPages(site, 240);
  WriteFile(dir / "footer.html", "<p>new footer</p>\r\n");
  const Tree before = TreeOf(site);

  std::vector<std::string> args = KilledAt(point, job.args);
  for (std::string& a : args)
    if (a == "FOOTER")
      a = dir / "footer.html";
  args.insert(args.end(), {"--journal", store, site});
  const int status = RunProgram(args, dir / "run-err");
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the run was not killed (status " << status << "): the point lies past its end\n"
      << ReadFile(dir / "run-err");
  const Tree killed = TreeOf(site);

  const ProcessResult undo = RunCliProcess({"undo", "--journal", store, site});
  const Tree after = TreeOf(site);
  const std::set<std::string> differing = Differing(after, before);
  if (undo.exit_code == 1 && undo.err.find("is left to undo") != std::string::npos) {
    // Killed before the journal held any change: nothing may have changed.
    EXPECT_EQ(Lines(Differing(killed, before)), "") << "changed with no journal of it";
  } else if (undo.exit_code == 0) {
    EXPECT_EQ(Lines(differing), "") << undo.err;
    // The run is wholly undone: a second undo finds nothing more to take back.
    const ProcessResult again = RunCliProcess({"undo", "--journal", store, site});
    EXPECT_EQ(again.exit_code, 1) << again.err;
    EXPECT_NE(again.err.find("is left to undo"), std::string::npos) << again.err;
  } else {
    EXPECT_EQ(undo.exit_code, 1) << undo.err;
    // Each file undo left is named, and only those differ.
    const std::set<std::string> named = NamedAsLeft(undo.err, site);
    EXPECT_EQ(Lines(differing), Lines(named)) << undo.err;
  }
  // What SIGKILL leaves are temporary files only, named with the run's token: undo removes
  // every one of them, and makes none of its own.
  EXPECT_EQ(JoinLines(Names(after.temps)), "") << "killed, the run left:\n"
                                               << JoinLines(Names(killed.temps));
}

const KillPoint kPoints[] = {
    // Renames put saved pages and backups in place (renameat) and give files new names
    // (renameat2).
    {"renameat,renameat2", 1},
    {"renameat,renameat2", 2},
    {"renameat,renameat2", 3},
    {"renameat,renameat2", 7},
    {"renameat,renameat2", 30},
    {"renameat,renameat2", 111},
    {"renameat,renameat2", 230},
    // Links keep the old pages in the journal.
    {"linkat", 1},
    {"linkat", 2},
    {"linkat", 50},
    {"linkat", 199},
    // Flushes: of the journal's records, of the pages, of the folders.
    {"fdatasync", 1},
    {"fdatasync", 2},
    {"fdatasync", 3},
    {"syncfs", 1},
    {"syncfs", 2},
    {"fsync", 1},
    {"fsync", 2},
    {"fsync", 4},
    // Writes: of the journal and of the new pages.
    {"write", 1},
    {"write", 5},
    {"write", 64},
    {"write", 200},
    // Opens: the journal's folders and files, the site's folders and pages.
    {"openat", 30},
    {"openat", 120},
};

const Job kJobs[] = {
    {"ReplaceWithBackups",
     {"replace", "--quiet", "--backup", "--marker", kMarker, "--with", "FOOTER"}},
    {"Lowercase", {"lowercase", "--quiet"}},
    {"FixLinks", {"fix-links", "--quiet"}},
};

INSTANTIATE_TEST_SUITE_P(Points, KilledRun,
                         ::testing::Combine(::testing::ValuesIn(kJobs),
                                            ::testing::ValuesIn(kPoints)),
                         [](const auto& instance) {
                           const Job& job = std::get<0>(instance.param);
                           const KillPoint& point = std::get<1>(instance.param);
                           const std::string calls = point.syscall;
                           return std::string(job.name) + "_" + calls.substr(0, calls.find(',')) +
                                  "_" + std::to_string(point.nth);
                         });

// An undo killed at many points, then run again: the second undo finishes what the first
// began, refusing nothing of what the first did, and the tree is as it was before the run. With
// the journal on another file system, the old pages come back as copies rather than links.
struct UndoKill {
  const char* name;
  KillPoint point;
};

using KilledUndoCase = std::tuple<Job, UndoKill, bool>;  // the run, the kill, another file system

class KilledUndo : public ::testing::TestWithParam<KilledUndoCase> {};

TEST_P(KilledUndo, TheNextUndoFinishesIt) {
  if (std::string why = StraceMissing(); !why.empty())
    GTEST_SKIP() << why;
  const auto& [job, kill, other_fs] = GetParam();
  TempDir dir;
  ChildOutcome outcome = RunInChild(other_fs ? Isolation::kMountSpace : Isolation::kNone, [&] {
    Record r;
    std::string store = dir / "store";
    if (other_fs) {
      const std::string disk = dir / "disk";
      ::mkdir(disk.c_str(), 0700);
      if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64m,mode=0700") != 0) {
        r["skip"] = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return r;
      }
      store = disk + "/store";
    }
    const std::string site = dir / "site";
    WriteManyPages(site, 240);
    WriteFile(dir / "footer.html", "<p>new footer</p>\r\n");
    const Tree before = TreeOf(site);
    std::vector<std::string> args = job.args;
    for (std::string& a : args)
      if (a == "FOOTER")
        a = dir / "footer.html";
    args.insert(args.end(), {"--journal", store, site});
    const ProcessResult run = RunCliProcess(args);
    r["run"] = std::to_string(run.exit_code) + " " + run.err;
    const int status =
        RunProgram(KilledAt(kill.point, {"undo", "--journal", store, site}), dir / "undo-err");
    r["killed"] = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? "yes" : "no";
    r["killed_err"] = ReadFile(dir / "undo-err").substr(0, 2000);
    const ProcessResult again = RunCliProcess({"undo", "--journal", store, site});
    r["again"] = std::to_string(again.exit_code) + " " + again.err;
    r["left"] = Lines(Differing(TreeOf(site), before));
    const ProcessResult third = RunCliProcess({"undo", "--journal", store, site});
    r["third"] = std::to_string(third.exit_code) + " " + third.err;
    if (other_fs)
      ::umount((dir / "disk").c_str());
    return r;
  });
  if (outcome.skipped)
    GTEST_SKIP() << outcome.skip_reason;
  Record& r = outcome.record;
  ASSERT_EQ(r["run"].substr(0, 2), "0 ") << r["run"];
  EXPECT_EQ(r["killed"], "yes") << "the undo was not killed: the point lies past its end";
  // The killed undo may have got to its end but for a flush: the next then finds nothing left.
  EXPECT_TRUE(
      r["again"].starts_with("0 ") ||
      (r["again"].starts_with("1 ") && r["again"].find("is left to undo") != r["again"].npos))
      << r["again"];
  EXPECT_EQ(r["left"], "") << r["again"] << "\nthe killed undo:\n" << r["killed_err"];
  EXPECT_NE(r["third"].find("is left to undo"), std::string::npos) << r["third"];
}

// A run killed while its new files wait to be put in place leaves them behind, and its undo,
// killed in turn while it removes them, has taken back every change already: the next undo
// still takes the run, removes the rest, and only then is the run undone. (That the run is not
// taken for undone before the last mark is written is held by the marks' own test.)
TEST(KilledRunAndUndo, TheNextUndoRemovesWhatTheRunLeft) {
  if (std::string why = StraceMissing(); !why.empty())
    GTEST_SKIP() << why;
  TempDir dir;
  const std::string site = dir / "site";
  const std::string store = dir / "store";
  WriteManyPages(site, 240);
  WriteFile(dir / "footer.html", "<p>new footer</p>\r\n");
  // Every name, the temporary ones too.
  auto everything = [&] { return Tree{testing_support::ListTree(site).entries, {}}; };
  const Tree before = everything();
  auto killed_at = [&](const char* syscall, int nth, std::vector<std::string> command) {
    std::vector<std::string> args = KilledAt({syscall, nth}, command);
    args.insert(args.end(), {"--journal", store, site});
    const int status = RunProgram(args, dir / "err");
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  };
  // The 40th rename puts a page of the first batch in place: the rest of it waits as new files.
  ASSERT_TRUE(killed_at("renameat,renameat2", 40,
                        {"replace", "--quiet", "--marker", kMarker, "--with", dir / "footer.html"}))
      << ReadFile(dir / "err");
  ASSERT_FALSE(Differing(everything(), before).empty());
  // Taking a replace back unlinks nothing but what the run left: the second removal is one.
  ASSERT_TRUE(killed_at("unlink,unlinkat", 2, {"undo"})) << ReadFile(dir / "err");
  const std::set<std::string> left = Differing(everything(), before);
  ASSERT_FALSE(left.empty()) << "the killed undo had removed everything the run left";
  for (const std::string& name : left)
    EXPECT_NE(name.find(".quillbrook-"), std::string::npos) << name << " differs";

  const ProcessResult again = RunCliProcess({"undo", "--journal", store, site});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(Lines(Differing(everything(), before)), "");
  const ProcessResult third = RunCliProcess({"undo", "--journal", store, site});
  EXPECT_NE(third.err.find("is left to undo"), std::string::npos) << third.err;
}

const UndoKill kUndoKills[] = {
    // Renames put pages, backups and names back (renameat, renameat2).
    {"rename1", {"renameat,renameat2", 1}},
    {"rename3", {"renameat,renameat2", 3}},
    {"rename40", {"renameat,renameat2", 40}},
    {"rename200", {"renameat,renameat2", 200}},
    // Links put the kept pages back.
    {"link1", {"linkat", 1}},
    {"link30", {"linkat", 30}},
    // Flushes of the pages, the folders and the marks.
    {"fdatasync2", {"fdatasync", 2}},
    {"fsync2", {"fsync", 2}},
    // Writes: of the copies put back and of the marks.
    {"write2", {"write", 2}},
};

INSTANTIATE_TEST_SUITE_P(UndoPoints, KilledUndo,
                         ::testing::Combine(::testing::Values(kJobs[0], kJobs[1]),
                                            ::testing::ValuesIn(kUndoKills), ::testing::Bool()),
                         [](const auto& instance) {
                           return std::string(std::get<0>(instance.param).name) + "_" +
                                  std::get<1>(instance.param).name +
                                  (std::get<2>(instance.param) ? "_OtherFileSystem" : "");
                         });

// The journal on a small file system that fills in the middle of the run: the run stops with
// the reason, every page it could not record is as it was, and undo takes back the rest.
class FullJournal : public ::testing::TestWithParam<Job> {};

TEST_P(FullJournal, TheRunStopsBeforeWhatItCannotRecordAndUndoTakesBackTheRest) {
  TempDir dir;
  ChildOutcome outcome = RunInChild(Isolation::kMountSpace, [&]() {
    Record r;
    const std::string disk = dir / "disk";
    ::mkdir(disk.c_str(), 0700);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
      r["skip"] = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return r;
    }
    const std::string site = dir / "site";
    const std::string store = disk + "/store";
    // Pages of 12 KB: the journal keeps copies of them (it lies on another file system), and
    // a few fill it.
    for (int i = 0; i < 24; ++i)
      WriteFile(site + "/Page" + std::to_string(i) + ".HTM",
                "<html><body>\n" + std::string(12 * 1024, 'x') + "\n<a href=\"PAGE0.HTM\">a</a>" +
                    kMarker + "old\n</body></html>\n");
    WriteFile(dir / "footer.html", "<p>new footer</p>\n");
    const Tree before = TreeOf(site);
    std::vector<std::string> args = GetParam().args;
    for (std::string& a : args)
      if (a == "FOOTER")
        a = dir / "footer.html";
    args.insert(args.end(), {"--journal", store, site});
    const ProcessResult run = RunCliProcess(args);
    r["run_code"] = std::to_string(run.exit_code);
    r["run_err"] = run.err;
    // The files whose bytes are new (under whatever name): the pages the run rewrote.
    std::set<std::string> old_bytes;
    for (const auto& [path, line] : before.entries)
      old_bytes.insert(line.substr(line.rfind(' ')));
    int rewritten = 0;
    for (const auto& [path, line] : TreeOf(site).entries)
      rewritten += old_bytes.contains(line.substr(line.rfind(' '))) ? 0 : 1;
    r["rewritten"] = std::to_string(rewritten);
    r["pages"] = std::to_string(before.entries.size());
    const ProcessResult undo = RunCliProcess({"undo", "--journal", store, site});
    r["undo_code"] = std::to_string(undo.exit_code);
    r["undo_err"] = undo.err;
    r["left"] = Lines(Differing(TreeOf(site), before));
    const ProcessResult again = RunCliProcess({"undo", "--journal", store, site});
    r["again_code"] = std::to_string(again.exit_code);
    r["again_err"] = again.err;
    r["left_after_again"] = Lines(Differing(TreeOf(site), before));
    ::umount(disk.c_str());
    return r;
  });
  if (outcome.skipped)
    GTEST_SKIP() << outcome.skip_reason;
  Record& r = outcome.record;
  EXPECT_EQ(r["run_code"], "1") << r["run_err"];
  EXPECT_NE(r["run_err"].find("No space left on device"), std::string::npos) << r["run_err"];
  EXPECT_NE(r["run_err"].find(dir / "disk/store"), std::string::npos)
      << "the error names the journal's file: " << r["run_err"];
  // The disk filled in the middle of the run: some pages were rewritten, not all.
  EXPECT_GT(std::stoi(r["rewritten"]), 0) << r["run_err"];
  EXPECT_LT(std::stoi(r["rewritten"]), std::stoi(r["pages"])) << r["run_err"];
  EXPECT_EQ(r["undo_code"], "0") << r["undo_err"];
  EXPECT_EQ(r["left"], "") << r["undo_err"];
  EXPECT_EQ(r["again_code"], "1") << r["again_err"];
  EXPECT_NE(r["again_err"].find("is left to undo"), std::string::npos) << r["again_err"];
  EXPECT_EQ(r["left_after_again"], "") << r["again_err"];
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FullJournal,
    ::testing::Values(Job{"Replace", {"replace", "--marker", kMarker, "--with", "FOOTER"}},
                      Job{"ReplaceWithBackups",
                          {"replace", "--backup", "--marker", kMarker, "--with", "FOOTER"}},
                      Job{"Migrate", {"migrate", "--marker", kMarker, "--with", "FOOTER"}},
                      Job{"Lowercase", {"lowercase"}}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace faults
