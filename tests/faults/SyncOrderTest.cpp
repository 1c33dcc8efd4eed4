// The order of the batch command's system calls, as strace sees them on the real binary: no
// temporary file is renamed over a page (or a backup) before a flush that covers its bytes,
// a page's backup is in place before the page is replaced, and every folder that got a new
// page is flushed after its last rename; every command's journal records a change on disk
// before the change, and keeps a page's old file before the page is replaced.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <utility>

#include "FaultCase.h"
#include "Harness.h"
#include "TreeListing.h"
#include "journal/Journal.h"
#include "platform/PathText.h"
#include "platform/TempFiles.h"

namespace faults {
namespace {

// Runs `args` (the program first) with its output thrown away; returns its exit code or -1.
int RunQuietly(std::vector<std::string> args) {
  const int status = RunProgram(std::move(args));
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Why strace cannot trace here, or "".
std::string StraceMissing() {
  if (RunQuietly({"strace", "-V"}) != 0)
    return "strace is not installed";
  if (RunQuietly({"strace", "-f", "-o", "/dev/null", "true"}) != 0)
    return "strace cannot trace (ptrace not permitted)";
  return "";
}

// The command line that runs the program with `args` under strace, which writes the calls
// `calls` (strace's trace= list) to `trace`, each string shown up to `shown` bytes.
// LeakSanitizer cannot work under ptrace; the sanitizer build leaves it to the other tests.
std::vector<std::string> Traced(const std::string& trace, const std::string& calls,
                                const std::string& shown, const std::vector<std::string>& args) {
  std::vector<std::string> line = {"env",
                                   "ASAN_OPTIONS=detect_leaks=0",
                                   "timeout",
                                   "600",
                                   "strace",
                                   "-f",
                                   "-s",
                                   shown,
                                   "-o",
                                   trace,
                                   "-e",
                                   "trace=" + calls,
                                   testing_support::CliPath()};
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

// What the trace shows, checked as it is read.
struct TraceCheck {
  std::map<int, std::string> open_files;  // fd -> path, from openat's results
  std::set<std::string> flushed;          // files whose bytes a flush covered
  std::map<std::string, size_t> renamed_at;
  std::map<std::string, size_t> folder_renamed, folder_synced;  // folder -> line number
  std::map<std::string, std::vector<size_t>> syncs;  // file or folder -> every flush's line
  std::vector<size_t> file_system_syncs;             // syncfs, which flushes every folder
  std::vector<std::string> faults;
  size_t temps_renamed = 0;

  // With `site` set, the journal's order is checked too: every rename over a file of the site,
  // or of one, comes after a flush of the run's journal that covers a record naming it, and a
  // page replaced (or an earlier backup) after its old file was linked into the journal.
  std::string site;
  std::set<std::string> recorded, durable;  // paths named by records written, and flushed
  std::set<std::string> keeps_old;          // paths whose old file the journal keeps
  std::map<std::string, size_t> linked_at;  // path -> line of its link into the journal
  size_t site_renames = 0, kept_checked = 0;

  // A call whose trace line was split, because another thread's call came in between, counts
  // from its start for a rename and from its end for the rest (a flush is done when it
  // returns; a rename may take effect as soon as it starts).
  void Line(const std::string& line, size_t start, size_t end) {
    const bool is_rename = line.find(" rename") != std::string::npos;
    Line(line, is_rename ? start : end);
  }

  // A path as a call names it: relative to an open folder (the run opens each folder once and
  // works in it by descriptor), or as it is with AT_FDCWD or none.
  std::string PathAt(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir == "AT_FDCWD")
      return Normal(name);
    return Normal(platform::Join(open_files[std::stoi(dir)], name));
  }
  // A path without "." and ".." (a folder opened as "." in another names the same folder).
  static std::string Normal(const std::string& path) {
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    if (normal.size() > 1 && normal.back() == '/')
      normal.pop_back();
    return normal;
  }

  void Line(const std::string& line, size_t n) {
    static const std::regex kOpen(R"re(openat\((AT_FDCWD|\d+), "([^"]+)", [^)]*\)\s+= (\d+))re");
    static const std::regex kFlush(R"re(\b(fdatasync|fsync|syncfs)\((\d+)\)\s+= 0)re");
    static const std::regex kRename(R"re(rename(?:at2?)?\((?:(AT_FDCWD|\d+), )?"([^"]+)", )re"
                                    R"re((?:(AT_FDCWD|\d+), )?"([^"]+)".*\)\s+= 0)re");
    static const std::regex kLink(R"re(^\d+\s+link(?:at)?\((?:(AT_FDCWD|\d+), )?"([^"]+)", )re"
                                  R"re((?:(AT_FDCWD|\d+), )?"([^"]+)".*\)\s+= 0)re");
    static const std::regex kWrite(
        R"re(^\d+\s+write\((\d+), "((?:[^"\\]|\\.)*)", \d+\)\s+= \d+)re");
    std::smatch m;
    if (std::regex_search(line, m, kOpen)) {
      open_files[std::stoi(m[3])] = PathAt(m[1], m[2]);
    } else if (std::regex_search(line, m, kFlush)) {
      const std::string& file = open_files[std::stoi(m[2])];
      if (m[1] == "syncfs") {
        for (const auto& [fd, path] : open_files)
          flushed.insert(path);
      }
      flushed.insert(file);
      folder_synced[file] = n;
      syncs[file].push_back(n);
      if (m[1] == "syncfs")
        file_system_syncs.push_back(n);
      const bool journal_open = std::any_of(open_files.begin(), open_files.end(),
                                            [](const auto& f) { return IsJournal(f.second); });
      if (IsJournal(file) || (m[1] == "syncfs" && journal_open))
        durable.insert(recorded.begin(), recorded.end());
    } else if (std::regex_search(line, m, kRename)) {
      Rename(PathAt(m[1], m[2]), PathAt(m[3], m[4]), n);
    } else if (std::regex_search(line, m, kLink)) {
      if (!site.empty() && !InSite(PathAt(m[3], m[4])))
        linked_at.emplace(PathAt(m[1], m[2]), n);
    } else if (std::regex_search(line, m, kWrite)) {
      if (IsJournal(open_files[std::stoi(m[1])]))
        Records(Unquoted(m[2]));
    }
  }

  static bool IsJournal(const std::string& path) { return platform::NameOf(path) == "journal"; }
  bool InSite(const std::string& path) const {
    return path.size() > site.size() && path.starts_with(site) && path[site.size()] == '/';
  }

  // The bytes of a string as strace shows it.
  static std::string Unquoted(const std::string& shown) {
    std::string out;
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] != '\\' || i + 1 == shown.size()) {
        out += shown[i];
        continue;
      }
      const char c = shown[++i];
      if (c == 'n')
        out += '\n';
      else if (c == 't')
        out += '\t';
      else if (c == 'r')
        out += '\r';
      else if (c == 'x' && i + 2 < shown.size()) {
        out += static_cast<char>(std::stoi(shown.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += c;
      }
    }
    return out;
  }

  // The records written to the journal: the paths each names, and whose old file is kept.
  void Records(const std::string& bytes) {
    std::istringstream lines(bytes);
    for (std::string record; std::getline(lines, record);) {
      std::istringstream words(record);
      std::vector<std::string> f;
      for (std::string w; words >> w;)
        f.push_back(journal::UnescapeField(w));
      if (f.size() < 2 || f[0] == "root" || f[0] == "command")
        continue;
      recorded.insert(f[1]);
      if (f[0] == "rename" && f.size() > 2)
        recorded.insert(f[2]);
      if (f[0] == "replace" || (f[0] == "backup" && f.size() > 3 && f[3] != "-"))
        keeps_old.insert(f[1]);
    }
  }

  void Rename(const std::string& from, const std::string& to, size_t n) {
    const bool from_temp = platform::IsTemporaryName(platform::NameOf(from));
    if (!site.empty() && InSite(to)) {
      // A saved file put in place changes the file at `to`; any other rename, the file `from`.
      const std::string& changed = from_temp ? to : from;
      ++site_renames;
      if (!durable.contains(changed))
        faults.push_back(changed + " changed before a flushed record of the journal named it");
      if (from_temp && keeps_old.contains(to)) {
        ++kept_checked;
        if (!linked_at.contains(to))
          faults.push_back(to + " replaced before its old file was linked into the journal");
      }
    }
    if (!from_temp)
      return;
    ++temps_renamed;
    if (!flushed.contains(from))
      faults.push_back(to + " replaced by " + from + " before its bytes were flushed");
    renamed_at[to] = n;
    folder_renamed[platform::FolderOf(to)] = n;
  }

  // Whether `folder` was flushed after line `after` and before line `before`.
  bool FlushedBetween(const std::string& folder, size_t after, size_t before) const {
    const auto between = [&](const std::vector<size_t>& lines) {
      return std::any_of(lines.begin(), lines.end(),
                         [&](size_t n) { return n > after && n < before; });
    };
    const auto own = syncs.find(folder);
    return (own != syncs.end() && between(own->second)) || between(file_system_syncs);
  }

  void Finish() {
    for (const auto& [folder, last_rename] : folder_renamed) {
      auto synced = folder_synced.find(folder);
      if (synced == folder_synced.end() || synced->second < last_rename)
        faults.push_back(folder + " not flushed after its last rename");
    }
  }
};

// Feeds a trace of `strace -f` to the check, line by line, and finishes it.
void ReadTrace(const std::string& trace, TraceCheck& check) {
  std::istringstream lines(trace);
  // With several threads strace splits a call in two lines, "PID call(args <unfinished ...>"
  // and later "PID <... call resumed>rest"; they are joined again here.
  static const std::regex kResumed(R"re(^(\d+)\s+<\.\.\. \w+ resumed>(.*)$)re");
  std::map<std::string, std::pair<std::string, size_t>> unfinished;  // by PID
  constexpr std::string_view kUnfinished = " <unfinished ...>";
  size_t n = 0;
  for (std::string line; std::getline(lines, line);) {
    ++n;
    std::smatch m;
    if (line.ends_with(kUnfinished)) {
      const std::string pid = line.substr(0, line.find(' '));
      unfinished[pid] = {line.substr(0, line.size() - kUnfinished.size()), n};
    } else if (std::regex_match(line, m, kResumed) && unfinished.contains(m[1])) {
      const auto [head, start] = unfinished[m[1]];
      unfinished.erase(m[1]);
      check.Line(head + m[2].str(), start, n);
    } else {
      check.Line(line, n);
    }
  }
  check.Finish();
}

// With one thread, and with two loading and writing pages ahead of the one putting them in place.
class SyncOrder : public ::testing::TestWithParam<const char*> {};

TEST_P(SyncOrder, EveryRenameFollowsTheFlushOfItsFileAndEveryFolderIsFlushed) {
  if (std::string why = StraceMissing(); !why.empty())
    GTEST_SKIP() << why;
  TempDir dir;
  const std::string site = dir / "site";
  // More pages than one batch holds, in two folders.
  std::vector<std::string> pages;
  for (int i = 0; i < 300; ++i) {
    pages.push_back(site + (i % 2 ? "/a/" : "/b/") + "p" + std::to_string(i) + ".html");
    WriteFile(pages.back(), SamplePage("p"));
  }
  const std::string trace = dir / "trace.txt";
  const int code = RunQuietly(Traced(
      trace, "openat,fsync,fdatasync,syncfs,rename,renameat,renameat2", "4096",
      {"replace", "--jobs", GetParam(), "--quiet", "--backup=simple", "--marker", kMarker, site}));
  ASSERT_EQ(code, 0) << ReadFile(trace);

  TraceCheck check;
  ReadTrace(ReadFile(trace), check);
  EXPECT_EQ(check.temps_renamed, 2 * pages.size()) << "every page and every backup";
  for (const std::string& page : pages) {
    ASSERT_TRUE(check.renamed_at.contains(page + "~")) << page;
    EXPECT_LT(check.renamed_at[page + "~"], check.renamed_at[page])
        << page << " was replaced before its backup was in place";
    EXPECT_TRUE(check.FlushedBetween(platform::FolderOf(page), check.renamed_at[page + "~"],
                                     check.renamed_at[page]))
        << page << " was replaced before its backup's name was flushed to disk";
    EXPECT_EQ(ReadFile(page), Rewritten(SamplePage("p"), ""));
  }
  EXPECT_EQ(JoinLines(check.faults), "");
  EXPECT_EQ(JoinLines(LeftoverTemps(site)), "");
}

INSTANTIATE_TEST_SUITE_P(Jobs, SyncOrder, ::testing::Values("1", "2"));

// Each command that changes files, traced: the journal's record of a change is on disk before
// the change is made, and the old file of a page is linked into the journal before the page is
// replaced; and, as above, no new file is renamed over a page before a flush that covers its
// bytes, and each folder is flushed after its last rename. Every command saves through the one
// durable batch save (platform/SaveQueue.h): replace with one thread and with several (whose
// workers write the new files ahead), in one batch and in many, and the commands that mend
// pages (fix-links, restore, migrate, lowercase with its mending).
struct JournalledCommand {
  const char* name;
  std::vector<std::string> args;  // before the site
  bool replaces_pages;            // it rewrites pages (else it only renames)
};

void PrintTo(const JournalledCommand& c, std::ostream* os) {
  *os << c.name;
}

class JournalOrder : public ::testing::TestWithParam<JournalledCommand> {};

// Pages in mixed case with references in another case and a counter, in two folders; a third
// of them with a simple backup of other bytes: every command finds something to change.
void MakeSiteForEveryCommand(const std::string& site) {
  for (int i = 0; i < 40; ++i) {
    const std::string page = site + (i % 2 ? "/A/" : "/B/") + "P" + std::to_string(i) + ".HTML";
    WriteFile(page, "<a href=\"../a/p1.html\">one</a> <a href=\"../B/p2.HTML\">two</a>\n" +
                        SamplePage("p"));
    if (i % 3 == 0)
      WriteFile(page + "~", SamplePage("earlier"));
  }
  // What the pages' home links point at, so that migrate's check finds nothing missing.
  WriteFile(site + "/A/Index.HTM", "home");
  WriteFile(site + "/B/Index.HTM", "home");
}

TEST_P(JournalOrder, EveryChangeFollowsTheFlushOfItsRecord) {
  if (std::string why = StraceMissing(); !why.empty())
    GTEST_SKIP() << why;
  const JournalledCommand& c = GetParam();
  TempDir dir;
  const std::string site = dir / "site";
  MakeSiteForEveryCommand(site);
  const std::string trace = dir / "trace.txt";
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--quiet", "--journal", dir / "store", site});
  ASSERT_EQ(RunQuietly(Traced(trace,
                              "openat,write,fsync,fdatasync,syncfs,rename,renameat,renameat2,link,"
                              "linkat",
                              "1000000", args)),
            0)
      << "the run failed; run it without strace to see why";

  TraceCheck check;
  check.site = site;
  ReadTrace(ReadFile(trace), check);
  EXPECT_GT(check.site_renames, 0u) << "the run changed nothing in the site";
  if (c.replaces_pages) {
    EXPECT_GT(check.kept_checked, 0u) << "no page replaced with its old file kept";
  }
  EXPECT_EQ(JoinLines(check.faults), "");
  EXPECT_EQ(JoinLines(LeftoverTemps(site)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, JournalOrder,
    ::testing::Values(
        JournalledCommand{"Replace", {"replace", "--backup=simple", "--marker", kMarker}, true},
        JournalledCommand{"ReplaceOneJob",
                          {"replace", "--jobs", "1", "--backup=simple", "--marker", kMarker},
                          true},
        JournalledCommand{"ReplaceFourJobsInBatches",
                          {"replace", "--jobs", "4", "--batch-pages", "7", "--backup=simple",
                           "--marker", kMarker},
                          true},
        JournalledCommand{"FixLinks", {"fix-links"}, true},
        JournalledCommand{"FixLinksInBatches", {"fix-links", "--batch-pages", "7"}, true},
        JournalledCommand{"Restore", {"restore"}, true},
        JournalledCommand{"RestoreInBatches", {"restore", "--batch-pages", "5"}, true},
        JournalledCommand{"Lowercase", {"lowercase"}, true},
        JournalledCommand{"Migrate", {"migrate", "--backup=simple", "--marker", kMarker}, true}),
    [](const auto& instance) { return std::string(instance.param.name); });

// Every command that changes files flushes nothing with --no-sync, nor with its former name
// --no-fsync, and still changes the site; undo is traced taking back a replace.
struct UnflushedRun {
  const char* name;
  std::vector<std::string> args;  // before the option and the site
  const char* option;
};

void PrintTo(const UnflushedRun& c, std::ostream* os) {
  *os << c.name << " " << c.option;
}

class NoSync : public ::testing::TestWithParam<UnflushedRun> {};

TEST_P(NoSync, FlushesNothingAndStillChangesTheSite) {
  if (std::string why = StraceMissing(); !why.empty())
    GTEST_SKIP() << why;
  const UnflushedRun& c = GetParam();
  TempDir dir;
  const std::string site = dir / "site";
  MakeSiteForEveryCommand(site);
  const std::string store = dir / "store";
  const bool undoes = c.args.front() == "undo";
  if (undoes) {
    ASSERT_EQ(RunQuietly({testing_support::CliPath(), "replace", "--quiet", "--no-sync", "--marker",
                          kMarker, "--journal", store, site}),
              0);
  }
  const testing_support::TreeListing before = testing_support::ListTree(site);
  const std::string trace = dir / "trace.txt";
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {c.option, "--quiet", "--journal", store, site});
  ASSERT_EQ(RunQuietly(Traced(trace, "fsync,fdatasync,syncfs,sync_file_range,sync", "32", args)), 0)
      << "the run failed; run it without strace to see why";

  static const std::regex kFlush(R"re(\b(fsync|fdatasync|syncfs|sync_file_range|sync)\()re");
  std::vector<std::string> flushes;
  std::istringstream lines(ReadFile(trace));
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, kFlush))
      flushes.push_back(line);
  }
  EXPECT_EQ(JoinLines(flushes), "");
  EXPECT_NE(testing_support::ListTree(site).entries, before.entries) << "the run changed nothing";
}

std::vector<UnflushedRun> UnflushedRuns() {
  const std::vector<std::pair<const char*, std::vector<std::string>>> commands = {
      {"Replace", {"replace", "--backup=simple", "--marker", kMarker}},
      {"FixLinks", {"fix-links", "--backup=simple"}},
      {"Restore", {"restore"}},
      {"Lowercase", {"lowercase"}},
      {"Migrate", {"migrate", "--backup=simple", "--marker", kMarker}},
      {"Undo", {"undo"}},
  };
  std::vector<UnflushedRun> runs;
  for (const auto& [name, args] : commands) {
    for (const char* option : {"--no-sync", "--no-fsync"})
      runs.push_back({name, args, option});
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(Commands, NoSync, ::testing::ValuesIn(UnflushedRuns()),
                         [](const auto& instance) {
                           return std::string(instance.param.name) +
                                  (instance.param.option == std::string("--no-sync") ? ""
                                                                                     : "Former");
                         });

}  // namespace
}  // namespace faults
