// `undo` as root over a journal store, a site and the files around them that the user nobody
// may change between the run and its undo: a store planted in place of root's, or a link to
// one; a run's folder or file that is not root's own; a journal that names files outside the
// run's root; a folder of the site or a kept file swapped for a link. Nothing of what nobody
// planted is obeyed, and no file outside the site changes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Child.h"
#include "CliRun.h"
#include "TempDir.h"
#include "TestHelpers.h"
#include "TreeListing.h"
#include "journal/Records.h"
#include "journal/Store.h"
#include "platform/Entries.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CliResult;
using testing_support::kNobody;
using testing_support::kNogroup;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

using Tree = std::map<std::string, std::string>;
using Env = std::map<std::string, std::string>;

Tree TreeOf(const std::string& folder) {
  return testing_support::ListTree(folder).entries;
}

std::string Line(const journal::Record& record) {
  return journal::Encode(record) + "\n";
}

journal::RecordedVersion VersionAt(const std::string& path) {
  platform::Result<platform::FileStamp> st = platform::NameStamp(path);
  if (!st)
    throw std::runtime_error("cannot stat " + path);
  return journal::VersionOf(st.value());
}

// Gives the tree at `path` (the top included, no link followed) to `uid`.
void GiveTo(const std::string& path, uid_t uid) {
  if (::lchown(path.c_str(), uid, kNogroup) != 0)
    throw std::runtime_error("cannot chown " + path);
  if (fs::is_directory(fs::symlink_status(path)))
    for (const auto& e : fs::recursive_directory_iterator(path))
      if (::lchown(e.path().c_str(), uid, kNogroup) != 0)
        throw std::runtime_error("cannot chown " + e.path().string());
}

// A site of three pages, run over by `replace` with its journal in shared/qbj: shared/ is
// nobody's. Outside the site, files of root's that nobody would like root to change.
class UndoSafety : public ::testing::Test {
 public:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "giving files to nobody needs root";
    WriteFile(site() + "/Index.htm", "<p>index</body>");
    WriteFile(site() + "/Docs/Guide.htm", "<p>guide</body>");
    WriteFile(site() + "/Docs/More.htm", "<p>more</body>");
    WriteFile(dir / "victim.txt", "root's own file\n");
    WriteFile(dir / "secret", "root's secret\n");
    ASSERT_EQ(::chmod((dir / "secret").c_str(), 0600), 0);
    fs::create_directories(dir / "home/.local/state");
    fs::create_directories(dir / "shared");
    GiveTo(dir / "shared", kNobody);
    GiveTo(dir / "home", kNobody);
    real_site = fs::canonical(site());
    before = TreeOf(site());
  }

  std::string site() const { return dir / "site"; }
  std::string store() const { return dir / "shared/qbj"; }
  std::string home_store() const { return dir / "home/.local/state/quillbrook"; }

  CliResult Run(std::vector<std::string> args, const Env& env = {}) {
    std::istringstream in;
    std::ostringstream out, err;
    const int code = cli::Run(args, {in, out, err, false, [&](const std::string& name) {
                                       if (auto it = env.find(name); it != env.end())
                                         return std::optional<std::string>(it->second);
                                       if (!env.empty() && name == "XDG_STATE_HOME")
                                         return std::optional<std::string>();
                                       return testing_support::FromEnvironment(name);
                                     }});
    return {code, out.str(), err.str()};
  }
  // The run undo is asked to take back, journaled in `store` (none: the home folder's).
  void ReplaceRun(const std::string& journal = "", const Env& env = {}) {
    std::vector<std::string> args = {"replace", "--quiet", "--no-sync", "--marker", "<!--m-->"};
    if (!journal.empty())
      args.insert(args.end(), {"--journal", journal});
    args.push_back(site());
    const CliResult r = Run(args, env);
    ASSERT_EQ(r.code, 0) << r.err;
    after_run = TreeOf(site());
    ASSERT_NE(after_run, before);
    outside = Outside();
  }
  // What lies outside the site and the store: it must never change.
  std::string Outside() const {
    std::string all;
    for (const char* name : {"victim.txt", "secret"}) {
      struct stat st {};
      ::lstat((dir / name).c_str(), &st);
      all += std::string(name) + " " + std::to_string(st.st_ino) + " " +
             std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
             ReadFile(dir / name) + "\n";
    }
    return all;
  }

  // What lies beside the site and the store (where a folder of the site may be moved to).
  Tree Around() const {
    Tree tree = TreeOf(dir.path());
    for (auto it = tree.begin(); it != tree.end();)
      it = it->first.starts_with("site/") || it->first.starts_with("shared/") ? tree.erase(it)
                                                                              : std::next(it);
    return tree;
  }

  // The one run in the store at `at`.
  std::string RunFolder(const std::string& at) const {
    const std::string site_folder = at + "/" + journal::SiteFolderName(real_site);
    for (const std::string& name : testing_support::Entries(site_folder))
      if (name != "root")
        return site_folder + "/" + name;
    throw std::runtime_error("no run in " + at);
  }
  // The kept file of the page `page`'s replace record in the run.
  std::string KeptOf(const std::string& run, const std::string& page) const {
    for (const journal::JournalLine& line : journal::ReadJournal(run))
      if (const auto* r = std::get_if<journal::ReplaceRecord>(&*line.decoded.record);
          r != nullptr && r->path == real_site + "/" + page)
        return run + "/k" + std::to_string(r->kept);
    throw std::runtime_error("no record of " + page);
  }

  // A store as nobody would plant it at `at`: a newer run over the site whose journal replaces
  // the site's index with nobody's bytes, removes a page and renames another away.
  void Plant(const std::string& at) {
    const std::string site_folder = at + "/" + journal::SiteFolderName(real_site);
    WriteFile(site_folder + "/root", journal::EscapeField(real_site) + "\n");
    const std::string run = site_folder + "/29990101-000000.000000000-1";
    WriteFile(run + "/k0", "nobody's bytes\n");
    WriteFile(run + "/journal",
              Line(journal::HeaderRecord{1}) + Line(journal::RootRecord{real_site}) +
                  Line(journal::CommandRecord{"quillbrook-cli replace"}) +
                  Line(journal::StartedRecord{1}) +
                  Line(journal::ReplaceRecord{real_site + "/Index.htm", 0,
                                              VersionAt(site() + "/Index.htm")}) +
                  Line(journal::CreateRecord{real_site + "/Docs/More.htm",
                                             VersionAt(site() + "/Docs/More.htm")}) +
                  Line(journal::RenameRecord{real_site + "/Docs/Gone.htm",
                                             real_site + "/Docs/Guide.htm"}) +
                  Line(journal::FinishedRecord{2}));
    GiveTo(at, kNobody);
  }

  TempDir dir{TempDir::Reach::kOthers};
  std::string real_site;
  Tree before, after_run;
  std::string outside;
};

// The store undo is given is not the one the run wrote: every form of undo names it and
// does nothing, whatever it holds.
struct StoreSwap {
  const char* name;
  bool in_home;  // the default store of a home folder that nobody owns (as under sudo -E)
  std::function<void(UndoSafety&, const std::string& store)> swap;
};

class SwappedStore : public UndoSafety, public ::testing::WithParamInterface<StoreSwap> {};

TEST_P(SwappedStore, IsRefusedByEveryFormOfUndo) {
  const StoreSwap& c = GetParam();
  const Env env = c.in_home ? Env{{"HOME", dir / "home"}} : Env{};
  const std::string at = c.in_home ? home_store() : store();
  ASSERT_NO_FATAL_FAILURE(ReplaceRun(c.in_home ? "" : at, env));
  c.swap(*this, at);
  const Tree swapped = TreeOf(dir / (c.in_home ? "home" : "shared"));
  for (std::vector<std::string> args : {std::vector<std::string>{"undo"},
                                        {"undo", "--force"},
                                        {"undo", "--list"},
                                        {"undo", "--skip"},
                                        {"undo", "--prune", "--keep", "0"}}) {
    SCOPED_TRACE(args.back());
    if (!c.in_home)
      args.insert(args.end(), {"--journal", at});
    args.push_back(site());
    const CliResult r = Run(args, env);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(at + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was done"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "no run of that store is listed";
    EXPECT_EQ(TreeOf(site()), after_run) << "nothing of the site was undone";
    EXPECT_EQ(Outside(), outside);
    EXPECT_EQ(TreeOf(dir / (c.in_home ? "home" : "shared")), swapped) << "no journal pruned";
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SwappedStore,
                         ::testing::Values(StoreSwap{"PlantedByNobody", false,
                                                     [](UndoSafety& safety, const std::string& at) {
                                                       fs::rename(at, at + "-aside");
                                                       safety.Plant(at);
                                                     }},
                                           StoreSwap{"PlantedByNobodyInHisHomeFolder", true,
                                                     [](UndoSafety& safety, const std::string& at) {
                                                       fs::rename(at, at + "-aside");
                                                       safety.Plant(at);
                                                     }},
                                           StoreSwap{"ALinkToRootsOwnStore", false,
                                                     [](UndoSafety&, const std::string& at) {
                                                       fs::rename(at, at + "-real");
                                                       fs::create_directory_symlink(at + "-real",
                                                                                    at);
                                                     }},
                                           StoreSwap{"RootsOwnStoreMadeWritableByOthers", false,
                                                     [](UndoSafety&, const std::string& at) {
                                                       ASSERT_EQ(::chmod(at.c_str(), 0777), 0);
                                                     }}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A run in root's own store that is changed after the run: its journal is refused whole, with
// the reason, and nothing of it is undone.
struct RunChange {
  const char* name;
  std::function<void(UndoSafety&, const std::string& run)> change;
  const char* said;
};

class ChangedRun : public UndoSafety, public ::testing::WithParamInterface<RunChange> {};

TEST_P(ChangedRun, IsRefusedWholeAndNothingOfItIsUndone) {
  const RunChange& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(ReplaceRun(store()));
  const std::string run = RunFolder(store());
  c.change(*this, run);
  for (const char* force : {"", "--force"}) {
    std::vector<std::string> args = {"undo", "--journal", store()};
    if (*force)
      args.push_back(force);
    args.push_back(site());
    const CliResult r = Run(args);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing of this run is undone"), std::string::npos) << r.err;
    EXPECT_EQ(TreeOf(site()), after_run) << r.err;
    EXPECT_EQ(Outside(), outside);
  }
}

std::string JournalOf(const std::string& run) {
  return run + "/journal";
}

void AppendTo(const std::string& path, const std::string& text) {
  WriteFile(path, ReadFile(path) + text);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ChangedRun,
    ::testing::Values(
        RunChange{"FolderGivenToNobody",
                  [](UndoSafety&, const std::string& run) { GiveTo(run, kNobody); },
                  "must belong to the user running this"},
        RunChange{
            "FolderWritableByOthers",
            [](UndoSafety&, const std::string& run) { ASSERT_EQ(::chmod(run.c_str(), 0777), 0); },
            "no one else may write in it"},
        RunChange{"JournalALink",
                  [](UndoSafety& safety, const std::string& run) {
                    fs::rename(JournalOf(run), safety.dir / "journal-real");
                    fs::create_symlink(safety.dir / "journal-real", JournalOf(run));
                  },
                  "/journal: it is a symbolic link"},
        RunChange{"JournalWithOtherNames",
                  [](UndoSafety& safety, const std::string& run) {
                    fs::create_hard_link(JournalOf(run), safety.dir / "shared/journal-too");
                  },
                  "/journal: it has other names"},
        RunChange{"MarksALink",
                  [](UndoSafety& safety, const std::string& run) {
                    fs::create_symlink(safety.dir / "victim.txt", run + "/undone");
                  },
                  "/undone: it is a symbolic link"},
        RunChange{"ARecordOutsideTheRoot",
                  [](UndoSafety& safety, const std::string& run) {
                    AppendTo(JournalOf(run),
                             Line(journal::ReplaceRecord{safety.dir / "victim.txt", 0,
                                                         VersionAt(safety.dir / "victim.txt")}));
                  },
                  "victim.txt does not lie below the run's root"},
        RunChange{"ARecordThatClimbsOutOfTheRoot",
                  [](UndoSafety& safety, const std::string& run) {
                    AppendTo(JournalOf(run),
                             Line(journal::CreateRecord{safety.real_site + "/../victim.txt",
                                                        VersionAt(safety.dir / "victim.txt")}));
                  },
                  "/../victim.txt does not lie below the run's root"},
        RunChange{"ARenameOutOfTheRoot",
                  [](UndoSafety& safety, const std::string& run) {
                    AppendTo(JournalOf(run),
                             Line(journal::RenameRecord{safety.dir / "elsewhere",
                                                        safety.dir / "victim.txt"}));
                  },
                  "does not lie below the run's root"},
        RunChange{"ARootThatIsNotTheSites",
                  [](UndoSafety& safety, const std::string& run) {
                    std::string text = ReadFile(JournalOf(run));
                    const std::string root = Line(journal::RootRecord{safety.real_site});
                    text.replace(text.find(root), root.size(),
                                 Line(journal::RootRecord{safety.dir.path()}));
                    WriteFile(JournalOf(run), text + Line(journal::CreateRecord{
                                                         safety.dir / "victim.txt",
                                                         VersionAt(safety.dir / "victim.txt")}));
                  },
                  "is not the site's"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A record whose file cannot be reached safely any more is left as it is and named; the rest
// of the run is undone, and nothing outside the site changes.
struct FileChange {
  const char* name;
  std::function<void(UndoSafety&, const std::string& run)> change;
  const char* left;  // the page left, in the site
  const char* said;
};

class ChangedFile : public UndoSafety, public ::testing::WithParamInterface<FileChange> {};

TEST_P(ChangedFile, IsLeftAndNamedAndTheRestUndone) {
  const FileChange& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(ReplaceRun(store()));
  c.change(*this, RunFolder(store()));
  const Tree around = Around();
  const CliResult r = Run({"undo", "--force", "--journal", store(), site()});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  EXPECT_EQ(Outside(), outside);
  EXPECT_EQ(Around(), around) << "nothing beside the site changes";
  Tree now = TreeOf(site());
  Tree want = before;
  for (Tree* t : {&now, &want})
    for (auto it = t->begin(); it != t->end();)
      it = it->first.starts_with(c.left) ? t->erase(it) : std::next(it);
  EXPECT_EQ(now, want) << "every other page is undone\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ChangedFile,
    ::testing::Values(FileChange{"AFolderSwappedForALink",
                                 [](UndoSafety& safety, const std::string&) {
                                   fs::rename(safety.site() + "/Docs", safety.dir / "docs-moved");
                                   fs::create_directory_symlink(safety.dir / "docs-moved",
                                                                safety.site() + "/Docs");
                                 },
                                 "Docs", "/Docs/Guide.htm: "},
                      FileChange{"AKeptFileSwappedForALinkToARootFile",
                                 [](UndoSafety& safety, const std::string& run) {
                                   const std::string kept = safety.KeptOf(run, "Index.htm");
                                   fs::remove(kept);
                                   fs::create_symlink(safety.dir / "secret", kept);
                                 },
                                 "Index.htm", "it is a symbolic link"},
                      FileChange{"AKeptFileSwappedForAHardLinkToARootFile",
                                 [](UndoSafety& safety, const std::string& run) {
                                   const std::string kept = safety.KeptOf(run, "Index.htm");
                                   fs::remove(kept);
                                   fs::create_hard_link(safety.dir / "secret", kept);
                                 },
                                 "Index.htm", "it has other names"}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace

namespace {

// A link that nobody put on the way to the store before any run (shared/j, leading into a
// folder of root's): neither the run nor any form of undo follows it, and nothing is made
// where it leads.
TEST_F(UndoSafety, ALinkOfAnotherUsersOnTheStoresWayIsNotFollowed) {
  fs::create_directories(dir / "roots");
  WriteFile(dir / "roots/file", "root's folder\n");
  const std::string link = dir / "shared/j";
  fs::create_directory_symlink(dir / "roots", link);
  ASSERT_EQ(::lchown(link.c_str(), kNobody, kNogroup), 0);
  const std::string journal = link + "/store";
  const Tree roots = TreeOf(dir / "roots");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"replace", "--quiet", "--marker", "<!--m-->", "--journal", journal,
                                 site()},
        {"undo", "--journal", journal, site()},
        {"undo", "--list", "--journal", journal, site()},
        {"undo", "--prune", "--journal", journal, site()}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const CliResult r = Run(args);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(link + ": it is a symbolic link of another user's"), std::string::npos)
        << r.err;
    EXPECT_EQ(TreeOf(dir / "roots"), roots) << "nothing made where the link leads";
    EXPECT_EQ(TreeOf(site()), before);
  }
}

}  // namespace

namespace {

// Undo only reads a store: one that is missing holds no run and is not made, wherever its path
// leads.
TEST(UndoStoreMissing, IsNotMade) {
  TempDir dir;
  WriteFile(dir / "site/a.htm", "<p>a</body>");
  for (const char* form : {"--list", "--prune", "--skip", "--dry-run"}) {
    SCOPED_TRACE(form);
    const CliResult r =
        testing_support::RunCli({"undo", form, "--journal", dir / "none/store", dir / "site"});
    EXPECT_EQ(r.code, std::string(form) == "--list" || std::string(form) == "--prune" ? 0 : 1)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "none")) << "made by undo " << form;
  }
}

}  // namespace
