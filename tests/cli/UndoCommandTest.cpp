// `quillbrook-cli undo` end to end through cli::Run: jobs of several runs taken back to the
// byte, a file another program changed after the run left as it is (and --force), the dry run
// and the run list, and a journal that never lands inside the site.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CliRun.h"
#include "TempDir.h"
#include "TestHelpers.h"
#include "TreeListing.h"
#include "journal/Store.h"

namespace {

using testing_support::CliResult;
using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::TempDir;
using testing_support::WriteFile;

// What the tree under a folder is (TreeListing.h).
using Tree = std::map<std::string, std::string>;

Tree TreeOf(const std::string& folder) {
  return testing_support::ListTree(folder).entries;
}

// The differences between two trees, one line each, "" when they are the same.
std::string Differences(const Tree& got, const Tree& want) {
  std::string out;
  for (const auto& [path, line] : want) {
    auto it = got.find(path);
    if (it == got.end())
      out += "missing: " + path + " (" + line + ")\n";
    else if (it->second != line)
      out += "differs: " + path + ": " + it->second + ", expected " + line + "\n";
  }
  for (const auto& [path, line] : got)
    if (!want.contains(path))
      out += "extra: " + path + " (" + line + ")\n";
  return out;
}

Tree Without(Tree tree, const std::string& path) {
  tree.erase(path);
  return tree;
}

const char* const kMarker = "<!--counter-->";

// A small site as a Windows editor leaves it: names and folders in mixed case, references in
// other cases, CR LF pages, a page only its group may read, a symbolic link to a page, a
// simple backup from before, and a style sheet with url().
void WriteSite(const std::string& site) {
  WriteFile(site + "/Index.htm",
            "<html><head><link rel=\"stylesheet\" href=\"CSS/Site.CSS\"></head><body>\r\n"
            "<a href=\"Docs/Guide.HTM\">Guide</a> <a href=\"About.HTML\">About</a>\r\n"
            "<a href=\"Link.htm\">Linked</a> <img src=\"Images/Back.PNG\">\r\n"
            "<!--counter--><img src=\"http://counter.example/c.gif\">\r\n</body></html>\r\n");
  WriteFile(site + "/Index.htm~", "<p>the backup of an earlier edit</p>\r\n");
  WriteFile(site + "/About.HTML",
            "<html><body>\n<a href=\"index.htm\">Home</a>\n<a href=\"docs/guide.htm\">Guide</a>\n"
            "<!--counter-->old\n</body></html>\n");
  WriteFile(site + "/Docs/Guide.HTM",
            "<html><body>\r\n<a href=\"../INDEX.HTM\">Up</a> <img src=\"../images/back.png\">\r\n"
            "<!--counter-->\r\n</body></html>\r\n");
  ::chmod((site + "/Docs/Guide.HTM").c_str(), 0640);
  WriteFile(site + "/CSS/Site.CSS", "body { background: url(../Images/Back.PNG) }\r\n");
  WriteFile(site + "/Images/Back.PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
  if (::symlink("Docs/Guide.HTM", (site + "/Link.htm").c_str()) != 0)
    throw std::runtime_error("cannot make a symbolic link in " + site);
}

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSite(site());
    WriteFile(footer(), "<p>new footer</p>\r\n");
  }
  std::string site() const { return dir / "site"; }
  std::string footer() const { return dir / "footer.html"; }

  // Runs a command that must succeed and change the tree; returns the tree it left.
  Tree Step(const std::vector<std::string>& args) {
    const Tree before = TreeOf(site());
    CliResult r = RunCli(args);
    EXPECT_EQ(r.code, 0) << args[0] << ": " << r.err;
    Tree after = TreeOf(site());
    EXPECT_NE(Differences(after, before), "") << args[0] << " changed nothing: nothing to undo";
    return after;
  }
  CliResult Undo(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"undo"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(site());
    return RunCli(args);
  }
  std::vector<std::string> Replace() const {
    return {"replace", "--quiet", "--backup", "--marker", kMarker, "--with", footer(), site()};
  }

  TempDir dir;
};

void ExpectNothingLeft(const CliResult& r) {
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("is left to undo"), std::string::npos) << r.err;
}

// replace --backup, fix-links --backup and lowercase, each taken back in turn: after every
// undo the tree is what it was before the run it took back.
TEST_F(UndoTest, ThreeRunsTakenBackOneByOneToTheByte) {
  std::vector<Tree> trees = {TreeOf(site())};
  trees.push_back(Step(Replace()));
  trees.push_back(Step({"fix-links", "--quiet", "--backup", site()}));
  trees.push_back(Step({"lowercase", "--quiet", site()}));
  ASSERT_FALSE(HasFailure());
  for (size_t undone = 1; undone <= 3; ++undone) {
    CliResult r = Undo();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Differences(TreeOf(site()), trees[3 - undone]), "") << "after undo " << undone;
  }
  ExpectNothingLeft(Undo());
  EXPECT_EQ(Differences(TreeOf(site()), trees[0]), "");
}

TEST_F(UndoTest, AMigrateRunTakenBackInOne) {
  const Tree before = TreeOf(site());
  Step({"migrate", "--quiet", "--marker", kMarker, "--with", footer(), "--backup", site()});
  CliResult r = Undo();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Differences(TreeOf(site()), before), "");
  ExpectNothingLeft(Undo());
}

// The same run from a folder below the site: undo over the site finds it.
TEST_F(UndoTest, ARunOverAFolderBelowIsFoundFromTheSite) {
  const Tree before = TreeOf(site());
  Step({"replace", "--quiet", "--marker", kMarker, site() + "/Docs"});
  CliResult r = Undo();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Differences(TreeOf(site()), before), "");
}

// A symbolic link where the backup goes is replaced by the backup, never followed, and undo
// puts the link itself back.
TEST_F(UndoTest, ALinkAtTheBackupNameComesBack) {
  WriteFile(dir / "victim.txt", "victim");
  ASSERT_EQ(::symlink((dir / "victim.txt").c_str(), (site() + "/About.HTML~").c_str()), 0);
  const Tree before = TreeOf(site());
  const Tree replaced = Step(Replace());
  EXPECT_EQ(replaced.at("About.HTML~").substr(0, 1), "f") << "the backup is a file of its own";
  CliResult r = Undo();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Differences(TreeOf(site()), before), "");
  EXPECT_EQ(ReadFile(dir / "victim.txt"), "victim");
}

// A page and an earlier backup that have other names too are kept by copy, not by link (those
// names could still write them in place); undo gives each its own mode back, and their other
// names keep their bytes.
TEST_F(UndoTest, FilesWithOtherNamesComeBackWithTheirOwnModes) {
  const std::vector<std::pair<std::string, mode_t>> files = {{"About.HTML", 0604},
                                                             {"Index.htm~", 0640}};
  std::map<std::string, std::string> elsewhere;
  for (const auto& [name, mode] : files) {
    const std::string path = site() + "/" + name;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_EQ(::link(path.c_str(), (dir / ("other-" + name)).c_str()), 0);
    elsewhere[dir / ("other-" + name)] = ReadFile(path);
  }
  const Tree before = TreeOf(site());
  Step(Replace());
  CliResult r = Undo();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Differences(TreeOf(site()), before), "");
  for (const auto& [path, bytes] : elsewhere)
    EXPECT_EQ(ReadFile(path), bytes) << path;
}

// Another program changes one file after the run: undo takes back every other change, names
// that file, exits with 1 and leaves it as the other program left it; --force then takes it
// back too.
struct Meddling {
  const char* name;
  const char* path;  // in the site
  std::function<void(const std::string& path)> change;
  const char* said;  // what undo says of it
};

class UndoAfterMeddling : public UndoTest, public ::testing::WithParamInterface<Meddling> {};

TEST_P(UndoAfterMeddling, LeavesThatFileAndTakesBackTheRest) {
  const Meddling& m = GetParam();
  const std::string path = site() + "/" + m.path;
  const Tree before = TreeOf(site());
  Step(Replace());
  m.change(path);
  const Tree meddled = TreeOf(site());

  CliResult r = Undo();
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find(path + ": " + m.said), std::string::npos) << r.err;
  const Tree after = TreeOf(site());
  EXPECT_EQ(Differences(Without(after, m.path), Without(before, m.path)), "");
  EXPECT_EQ(after.contains(m.path) ? after.at(m.path) : "none",
            meddled.contains(m.path) ? meddled.at(m.path) : "none")
      << "left as the other program left it";

  CliResult forced = Undo({"--force"});
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(Differences(TreeOf(site()), before), "");
  ExpectNothingLeft(Undo());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, UndoAfterMeddling,
    ::testing::Values(
        Meddling{"EditedInPlace", "Docs/Guide.HTM",
                 [](const std::string& p) { WriteFile(p, "<p>edited by hand</p>\r\n"); },
                 "changed since the run"},
        Meddling{"ReplacedByAnotherFile", "About.HTML",
                 [](const std::string& p) {
                   WriteFile(p + ".new", "<p>saved by an editor</p>\n");
                   ::chmod((p + ".new").c_str(), 0644);
                   ASSERT_EQ(::rename((p + ".new").c_str(), p.c_str()), 0);
                 },
                 "changed since the run"},
        Meddling{"Removed", "About.HTML", [](const std::string& p) { ::unlink(p.c_str()); },
                 "it is gone since the run"},
        Meddling{"BackupEdited", "Docs/Guide.HTM~",
                 [](const std::string& p) { WriteFile(p, "<p>a backup edited by hand</p>\n"); },
                 "the backup changed since the run"}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(UndoTest, DryRunListsWhatItWouldDoAndChangesNothing) {
  const Tree before = TreeOf(site());
  const Tree replaced = Step(Replace());
  CliResult dry = Undo({"--dry-run"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(Differences(TreeOf(site()), replaced), "");
  for (const char* line : {"/Index.htm: restored", "/About.HTML: restored",
                           "/Docs/Guide.HTM: restored", "/Index.htm~: earlier backup restored",
                           "/About.HTML~: backup removed", "/Docs/Guide.HTM~: backup removed"})
    EXPECT_NE(dry.out.find(site() + line), std::string::npos) << line << " in\n" << dry.out;
  EXPECT_NE(dry.err.find("would undo "), std::string::npos) << dry.err;
  EXPECT_NE(dry.err.find("(dry run)"), std::string::npos) << dry.err;

  // The dry run marked nothing: the real undo does it all, and says the same lines.
  CliResult real = Undo();
  EXPECT_EQ(real.code, 0) << real.err;
  EXPECT_EQ(real.out, dry.out);
  EXPECT_EQ(Differences(TreeOf(site()), before), "");
}

TEST_F(UndoTest, ListShowsTheRunsNewestFirstWithTheirCommandLines) {
  Step(Replace());
  Step({"lowercase", "--quiet", site()});
  CliResult list = RunCli({"undo", "--list", site()});
  EXPECT_EQ(list.code, 0) << list.err;
  const std::string lower_line = "    quillbrook-cli lowercase --quiet " + site() + "\n";
  const std::string replace_line =
      "    quillbrook-cli replace --quiet --backup --marker "
      "'<!--counter-->' --with " +
      footer() + " " + site() + "\n";
  const size_t lower_at = list.out.find(lower_line);
  const size_t replace_at = list.out.find(replace_line);
  ASSERT_NE(lower_at, std::string::npos) << list.out;
  ASSERT_NE(replace_at, std::string::npos) << list.out;
  EXPECT_LT(lower_at, replace_at) << "newest first:\n" << list.out;
  EXPECT_NE(list.out.find("3 files rewritten, 3 backups"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("undone"), std::string::npos) << list.out;

  ASSERT_EQ(Undo().code, 0);
  list = RunCli({"undo", "--list", site()});
  const std::string first = list.out.substr(0, list.out.find('\n'));
  EXPECT_NE(first.find("(undone)"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("(undone)", first.size()), std::string::npos) << list.out;
}

// The runs' folders in the test's store, newest first.
std::vector<journal::RunInfo> RunsOf(const std::string& site) {
  const char* const state = std::getenv("XDG_STATE_HOME");
  if (state == nullptr)
    throw std::runtime_error("XDG_STATE_HOME is not set");
  return journal::RunsOver(std::string(state) + "/quillbrook", site);
}

// A change that even --force cannot take back (the file a rename named is gone) is said, and
// marked once said: the run then counts as undone, and the next undo takes the run before it.
// A dry run marks nothing.
TEST_F(UndoTest, AChangeThatCannotBeTakenBackIsToldOnceAndTheOlderRunIsNext) {
  const Tree before = TreeOf(site());
  Step(Replace());
  Step({"lowercase", "--quiet", site()});
  ASSERT_EQ(::unlink((site() + "/images/back.png").c_str()), 0);
  for (const char* dry : {"--dry-run", ""}) {
    std::vector<std::string> args = {"--force"};
    if (*dry)
      args.push_back(dry);
    CliResult r = Undo(args);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("lowercase"), std::string::npos) << "the lowercase run first: " << r.err;
    if (!*dry) {
      EXPECT_NE(r.err.find(site() + "/Images/back.png: cannot rename"), std::string::npos) << r.err;
    }
  }
  const CliResult list = RunCli({"undo", "--list", site()});
  EXPECT_NE(list.out.find("(undone) (1 change could not be taken back)"), std::string::npos)
      << list.out;

  CliResult older = Undo({"--force"});
  EXPECT_EQ(older.code, 0) << older.err;
  EXPECT_NE(older.err.find("undoing "), std::string::npos);
  EXPECT_NE(older.err.find("replace"), std::string::npos) << older.err;
  EXPECT_EQ(older.err.find("lowercase"), std::string::npos) << older.err;
  EXPECT_EQ(Differences(TreeOf(site()), Without(before, "Images/Back.PNG")), "");
  ExpectNothingLeft(Undo());
}

// A change refused for a cause that may pass (here a folder made immutable, so that nothing in
// it can be saved) is not marked, forced or not: once the cause is gone, the next undo takes the
// same run and finishes it.
TEST_F(UndoTest, AChangeRefusedForACauseThatMayPassIsTriedAgain) {
  const Tree before = TreeOf(site());
  Step({"replace", "--quiet", "--marker", kMarker, site()});
  const std::string docs = site() + "/Docs";
  if (std::string why = testing_support::SetImmutable(docs, true); !why.empty())
    GTEST_SKIP() << "the immutable attribute cannot be set here: " << why;
  CliResult forced = Undo({"--force"});
  testing_support::SetImmutable(docs, false);
  EXPECT_EQ(forced.code, 1) << forced.err;
  EXPECT_NE(forced.err.find(docs + "/Guide.HTM: "), std::string::npos) << forced.err;
  const std::string list = RunCli({"undo", "--list", site()}).out;
  EXPECT_NE(list.find("(partly undone, 1 change left)"), std::string::npos) << list;
  CliResult again = Undo();
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(Differences(TreeOf(site()), before), "");
  ExpectNothingLeft(Undo());
}

// undo --skip passes over the newest run not taken back (a dry run only says which); the next
// undo takes the run before it, and the list says which was passed over.
TEST_F(UndoTest, SkipPassesOverTheNewestRun) {
  const Tree before = TreeOf(site());
  Step({"replace", "--quiet", "--marker", kMarker, site() + "/Docs"});
  const Tree first = Step({"replace", "--quiet", "--marker", kMarker, site() + "/About.HTML"});

  CliResult dry = Undo({"--skip", "--dry-run"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_NE(dry.err.find("would pass over "), std::string::npos) << dry.err;
  EXPECT_NE(dry.err.find("About.HTML"), std::string::npos) << dry.err;
  EXPECT_EQ(RunCli({"undo", "--list", site()}).out.find("passed over"), std::string::npos);

  CliResult skip = Undo({"--skip"});
  EXPECT_EQ(skip.code, 0) << skip.err;
  EXPECT_NE(skip.err.find("passed over "), std::string::npos) << skip.err;
  EXPECT_EQ(Differences(TreeOf(site()), first), "") << "passing over changes no file";
  const std::string list = RunCli({"undo", "--list", site()}).out;
  const std::string newest = list.substr(0, list.find('\n'));
  EXPECT_NE(newest.find("(passed over)"), std::string::npos) << list;
  EXPECT_EQ(list.find("(passed over)", newest.size()), std::string::npos) << list;

  CliResult undo = Undo();
  EXPECT_EQ(undo.code, 0) << undo.err;
  Tree want = before;
  want["About.HTML"] = first.at("About.HTML");
  EXPECT_EQ(Differences(TreeOf(site()), want), "") << "the older run alone is taken back";
  ExpectNothingLeft(Undo());
  ExpectNothingLeft(Undo({"--skip"}));
}

// A change left as it is because its file changed since the run is marked so once said: the
// list says so, a plain undo goes on to the run before, and --force takes the change back.
TEST_F(UndoTest, AChangedFileLeftAsItIsIsTakenBackByForceLater) {
  const Tree before = TreeOf(site());
  Step({"replace", "--quiet", "--marker", kMarker, site() + "/Docs"});
  const Tree replaced = Step({"replace", "--quiet", "--marker", kMarker, site() + "/About.HTML"});
  WriteFile(site() + "/About.HTML", "<p>edited by hand</p>\r\n");
  EXPECT_EQ(Undo().code, 1);
  const std::string list = RunCli({"undo", "--list", site()}).out;
  EXPECT_NE(list.find("(undone) (1 change left as it was: --force may take it back)"),
            std::string::npos)
      << list;
  CliResult older = Undo();
  EXPECT_EQ(older.code, 0) << older.err;
  EXPECT_NE(older.err.find("/Docs"), std::string::npos) << "the older run: " << older.err;
  CliResult forced = Undo({"--force"});
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_NE(forced.err.find("About.HTML"), std::string::npos) << forced.err;
  EXPECT_EQ(Differences(TreeOf(site()), before), "");
  ExpectNothingLeft(Undo({"--force"}));
}

// Lines of the run's marks that are no marks stop nothing: the list and the undo go on, and
// none of them marks a change as taken back.
TEST_F(UndoTest, GarbageInTheMarksMarksNothing) {
  const Tree before = TreeOf(site());
  Step(Replace());
  const std::vector<journal::RunInfo> runs = RunsOf(site());
  ASSERT_EQ(runs.size(), 1u);
  WriteFile(runs[0].folder + "/undone",
            std::string("garbage\n4x\n-5\n\x01\xff\n5 6\nrefused\n7", 31));
  ::chmod((runs[0].folder + "/undone").c_str(), 0600);
  const CliResult list = RunCli({"undo", "--list", site()});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out.find("undone"), std::string::npos) << list.out;
  const CliResult r = Undo();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Differences(TreeOf(site()), before), "");
}

// Many more folders than undo holds open, renamed and nested: each is reached again by its name
// once let go (and known again after the renames), and the tree comes back to the byte.
TEST(UndoManyRenamedFolders, ComeBackAsTheyWere) {
  TempDir dir;
  const std::string site = dir / "site";
  for (int i = 0; i < 60; ++i)
    for (int j = 0; j < 2; ++j)
      WriteFile(site + "/Dir" + std::to_string(i) + "/Sub" + std::to_string(j) + "/Page.HTM",
                "<a href=\"../../DIR" + std::to_string((i + 1) % 60) + "/SUB0/PAGE.HTM\">x</a>\n");
  const Tree before = TreeOf(site);
  ASSERT_EQ(RunCli({"lowercase", "--quiet", site}).code, 0);
  ASSERT_NE(Differences(TreeOf(site), before), "");
  const CliResult r = RunCli({"undo", site});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Differences(TreeOf(site), before), "");
}

// An undo that takes the run back but cannot mark it so (its journal's folder cannot be
// written) says so and fails: the next undo takes the same run again, not the one before it.
TEST_F(UndoTest, AnUndoThatCannotBeMarkedSaysSo) {
  const Tree before = TreeOf(site());
  Step(Replace());
  const char* const state = std::getenv("XDG_STATE_HOME");
  ASSERT_NE(state, nullptr);
  const std::vector<journal::RunInfo> runs =
      journal::RunsOver(std::string(state) + "/quillbrook", site());
  ASSERT_EQ(runs.size(), 1u);
  const std::string run = runs[0].folder;
  if (std::string why = testing_support::SetImmutable(run, true); !why.empty())
    GTEST_SKIP() << "the immutable attribute cannot be set here: " << why;
  CliResult r = Undo();
  testing_support::SetImmutable(run, false);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find(run + "/undone"), std::string::npos) << r.err;
  EXPECT_EQ(Differences(TreeOf(site()), before), "") << "the files are restored all the same";
}

// The names a journal's store holds: none of them may turn up in the site.
bool LooksLikeOurs(const std::string& name) {
  static const std::regex kOurs(R"(journal|undone|root|k[0-9]+|[0-9]{8}-[0-9]{6}\..*)");
  return std::regex_match(name, kOurs);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// After a run of each command on a fresh site, the site holds nothing but what the command
// makes (its names, lowercased by lowercase and migrate), and the run is in the store.
TEST(UndoStore, NoJournalFileLandsInTheSite) {
  const std::vector<std::vector<std::string>> commands = {
      {"replace", "--marker", kMarker}, {"fix-links"}, {"restore", "Index.htm"}, {"lowercase"},
      {"migrate", "--marker", kMarker},
  };
  const char* const state = std::getenv("XDG_STATE_HOME");
  ASSERT_NE(state, nullptr);
  const std::string store = std::string(state) + "/quillbrook";
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    TempDir dir;
    const std::string site = dir / "site";
    WriteSite(site);
    std::set<std::string> allowed;
    for (const auto& [path, line] : TreeOf(site)) {
      allowed.insert(path);
      allowed.insert(Lower(path));
    }
    std::vector<std::string> args = {command[0], "--quiet"};
    if (command.size() > 1 && command[1] == "Index.htm")
      args.push_back(site + "/Index.htm");
    else
      args.insert(args.end(), command.begin() + 1, command.end());
    if (args.back() != site + "/Index.htm")
      args.push_back(site);
    CliResult r = RunCli(args);
    EXPECT_EQ(r.code, 0) << r.err;
    for (const auto& [path, line] : TreeOf(site)) {
      EXPECT_TRUE(allowed.contains(path)) << "new under the site: " << path;
      EXPECT_FALSE(LooksLikeOurs(path.substr(path.rfind('/') + 1))) << path;
    }
    EXPECT_EQ(journal::RunsOver(store, site).size(), 1u) << "the run's journal is in the store";
  }
}

// A store inside the site (given, or the default when the site is the home folder) is refused
// before anything changes: no page, and no folder made for the store.
TEST_F(UndoTest, AStoreInsideTheSiteIsRefusedAndNothingChanges) {
  ASSERT_EQ(::symlink((site() + "/Docs").c_str(), (dir / "outside-link").c_str()), 0);
  struct Where {
    const char* name;
    std::vector<std::string> journal_args;  // with --journal, or none for the default
    std::map<std::string, std::string> env;
  };
  const std::vector<Where> stores = {
      {"a new folder in the site", {"--journal", site() + "/.journal"}, {}},
      {"a new folder two down", {"--journal", site() + "/Docs/j/k"}, {}},
      {"a folder of the site", {"--journal", site() + "/Images"}, {}},
      {"the site itself", {"--journal", site()}, {}},
      {"through .. back into the site", {"--journal", site() + "/Docs/../.state"}, {}},
      {"a link outside to a folder inside", {"--journal", dir / "outside-link"}, {}},
      {"the default, the site being the home folder", {}, {{"HOME", site()}}},
      {"the default under XDG_STATE_HOME in the site", {}, {{"XDG_STATE_HOME", site() + "/s"}}},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"replace", "--marker", kMarker, "--backup"},
      {"fix-links"},
      {"restore"},
      {"lowercase"},
      {"migrate", "--marker", kMarker},
  };
  const Tree before = TreeOf(site());
  for (const Where& where : stores) {
    for (std::vector<std::string> args : commands) {
      SCOPED_TRACE(args[0] + " with the store " + where.name);
      args.insert(args.end(), where.journal_args.begin(), where.journal_args.end());
      args.push_back(args[0] == "restore" ? site() + "/Index.htm" : site());
      std::istringstream in;
      std::ostringstream out, err;
      const int code = cli::Run(args, {in, out, err, false, [&](const std::string& name) {
                                         auto it = where.env.find(name);
                                         if (it != where.env.end())
                                           return std::optional<std::string>(it->second);
                                         return name == "XDG_STATE_HOME" || name == "HOME"
                                                    ? std::optional<std::string>()
                                                    : testing_support::FromEnvironment(name);
                                       }});
      EXPECT_EQ(code, 1) << err.str();
      EXPECT_NE(err.str().find("Nothing was changed"), std::string::npos) << err.str();
      EXPECT_EQ(Differences(TreeOf(site()), before), "");
    }
  }
}

}  // namespace
