// Undo: each kind of change a run made taken back, newest first, until the site is as it was;
// a file changed since the run left as it is and named (and taken back when forced); a run
// cut short undone as far as it went; a journal with a line that is no record refused whole.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "JournalRuns.h"
#include "TreeListing.h"
#include "journal/Undo.h"

namespace {

using journal_tests::JournalRun;
using testing_support::ListTree;
using testing_support::ReadFile;

class UndoTest : public JournalRun {
 public:
  std::map<std::string, std::string> Tree() const { return ListTree(site).entries; }

  journal::UndoOutcome Undo(const std::string& run, bool force = false, bool dry_run = false) {
    return journal::UndoRun(journal::ReadRunInfo(run),
                            {.dry_run = dry_run, .force = force, .sync = false});
  }

  // Writes the new file `name` as a save makes one: beside it first, then renamed in place.
  std::string Fresh(const std::string& name, const std::string& bytes) {
    return Write(Beside(name), bytes);
  }
  void PutInPlace(const std::string& fresh, const std::string& name) {
    ASSERT_EQ(std::rename(fresh.c_str(), At(name).c_str()), 0) << fresh;
  }

  // Drops the journal's last line: the run then looks cut short before its end.
  static void CutLastLine(const std::string& run) {
    const std::string path = journal::JournalPath(run);
    std::string text = ReadFile(path);
    text.pop_back();
    text.erase(text.rfind('\n') + 1);
    testing_support::WriteFile(path, text);
  }
};

struct UndoCase {
  const char* name;
  std::function<void(UndoTest&)> before;                     // the site before the run
  std::function<void(UndoTest&, journal::Journal&)> change;  // each change recorded, then made
  std::vector<std::string> done;  // what the undo says, newest change first ("NAME: what")
};

class UndoChange : public UndoTest, public ::testing::WithParamInterface<UndoCase> {};

// The run's changes are taken back and the site is as it was before the run, to the mode and
// owner of each file; the run is marked as undone whole.
TEST_P(UndoChange, PutsTheSiteBackAsItWas) {
  const UndoCase& c = GetParam();
  c.before(*this);
  const std::map<std::string, std::string> before = Tree();
  std::unique_ptr<journal::Journal> j = Begin();
  c.change(*this, *j);
  const std::string run = j->folder();
  ASSERT_TRUE(j->Finish());
  ASSERT_NE(Tree(), before) << "the run changed nothing";

  const journal::UndoOutcome out = Undo(run);
  std::vector<std::string> expected;
  for (const std::string& line : c.done)
    expected.push_back(platform::Join(site, line));
  EXPECT_EQ(out.done, expected);
  EXPECT_TRUE(out.refused.empty()) << out.refused.front();
  EXPECT_EQ(out.not_made, 0);
  EXPECT_EQ(out.not_marked, "");
  EXPECT_EQ(Tree(), before);
  EXPECT_EQ(journal::ReadRunInfo(run).undone, journal::Undone::kWhole);
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, UndoChange,
    ::testing::Values(
        UndoCase{"Replace",
                 [](UndoTest& test) { test.Write("a b.htm", "old"); },
                 [](UndoTest& test, journal::Journal& j) { test.Replace(j, "a b.htm", "new"); },
                 {"a b.htm: restored"}},
        UndoCase{"Create",
                 [](UndoTest&) {},
                 [](UndoTest& test, journal::Journal& j) {
                   const std::string fresh = test.Fresh("n.htm", "new");
                   ASSERT_TRUE(j.Creating(test.PlaceOf(test.At("n.htm")), test.Stamp(fresh)));
                   test.PutInPlace(fresh, "n.htm");
                 },
                 {"n.htm: removed"}},
        UndoCase{"BackupToAFreeName",
                 [](UndoTest& test) { test.Write("a.htm", "old"); },
                 [](UndoTest& test, journal::Journal& j) {
                   platform::FileStamp old = test.Stamp(test.At("a.htm"));
                   ASSERT_TRUE(j.BackingUp(test.PlaceOf(test.At("a.htm")), old,
                                           test.PlaceOf(test.At("a.htm~"))));
                   test.PutInPlace(test.Fresh("a.htm~", "old"), "a.htm~");
                 },
                 {"a.htm~: backup removed"}},
        UndoCase{"BackupOverAnEarlierOne",
                 [](UndoTest& test) {
                   test.Write("a.htm", "old");
                   test.Write("a.htm~", "older");
                 },
                 [](UndoTest& test, journal::Journal& j) {
                   platform::FileStamp old = test.Stamp(test.At("a.htm"));
                   ASSERT_TRUE(j.BackingUp(test.PlaceOf(test.At("a.htm")), old,
                                           test.PlaceOf(test.At("a.htm~"))));
                   test.PutInPlace(test.Fresh("a.htm~", "old"), "a.htm~");
                 },
                 {"a.htm~: earlier backup restored"}},
        UndoCase{"Remove",
                 [](UndoTest& test) {
                   test.Write("gone.htm", "bytes");
                   ASSERT_EQ(::chmod(test.At("gone.htm").c_str(), 0640), 0);
                 },
                 [](UndoTest& test, journal::Journal& j) {
                   ASSERT_TRUE(j.Removing(test.PlaceOf(test.At("gone.htm")),
                                          test.Stamp(test.At("gone.htm"))));
                   ASSERT_EQ(::unlink(test.At("gone.htm").c_str()), 0);
                 },
                 {"gone.htm: put back"}},
        UndoCase{"Rename",
                 [](UndoTest& test) { test.Write("My Page.HTM", "x"); },
                 [](UndoTest& test, journal::Journal& j) {
                   ASSERT_TRUE(j.Renaming(*test.SiteFolder(), "My Page.HTM", "my page.htm"));
                   test.PutInPlace(test.At("My Page.HTM"), "my page.htm");
                 },
                 {"my page.htm: renamed back to My Page.HTM"}},
        UndoCase{"Relink",
                 [](UndoTest& test) { ASSERT_EQ(::symlink("Index.HTM", test.At("l").c_str()), 0); },
                 [](UndoTest& test, journal::Journal& j) {
                   ASSERT_TRUE(j.Relinking(*test.SiteFolder(), "l", "Index.HTM", "index.htm"));
                   ASSERT_EQ(::unlink(test.At("l").c_str()), 0);
                   ASSERT_EQ(::symlink("index.htm", test.At("l").c_str()), 0);
                 },
                 {"l: points at Index.HTM again"}},
        // A page replaced, then its folder renamed: the folder is renamed back first, and the
        // page is then found where the journal names it.
        UndoCase{"ReplaceThenRenameItsFolder",
                 [](UndoTest& test) { test.Write("Dir/A.HTM", "old"); },
                 [](UndoTest& test, journal::Journal& j) {
                   test.Replace(j, "Dir/A.HTM", "new");
                   ASSERT_TRUE(j.Renaming(*test.SiteFolder(), "Dir", "dir"));
                   test.PutInPlace(test.At("Dir"), "dir");
                 },
                 {"dir: renamed back to Dir", "Dir/A.HTM: restored"}}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A page written by another program since the run is left as it is and named; the rest of
// the run is taken back. Forced, the next undo takes the page back too.
TEST_F(UndoTest, LeavesAFileChangedSinceTheRunUnlessForced) {
  Write("a.htm", "a old");
  Write("b.htm", "b old");
  std::unique_ptr<journal::Journal> j = Begin();
  Replace(*j, "a.htm", "a new");
  Replace(*j, "b.htm", "b new");
  const std::string run = j->folder();
  ASSERT_TRUE(j->Finish());
  Write("a.htm", "someone else's");

  journal::UndoOutcome out = Undo(run);
  EXPECT_EQ(out.refused,
            std::vector<std::string>{At("a.htm") + ": changed since the run; left as it is "
                                                   "(--force undoes it all the same)"});
  EXPECT_EQ(out.done, std::vector<std::string>{At("b.htm") + ": restored"});
  EXPECT_EQ(ReadFile(At("a.htm")), "someone else's");
  EXPECT_EQ(ReadFile(At("b.htm")), "b old");
  // Told, the change left is marked so: the next undo goes on to the run before, unless forced.
  const journal::RunInfo info = journal::ReadRunInfo(run);
  EXPECT_EQ(info.declined, 1);
  EXPECT_TRUE(journal::IsDone(info));
  EXPECT_FALSE(journal::IsDone(info, /*forced=*/true));

  out = Undo(run, /*force=*/true);
  EXPECT_TRUE(out.refused.empty()) << out.refused.front();
  EXPECT_EQ(out.done, std::vector<std::string>{At("a.htm") + ": restored"});
  EXPECT_EQ(ReadFile(At("a.htm")), "a old");
  EXPECT_EQ(journal::ReadRunInfo(run).undone, journal::Undone::kWhole);
}

// Every record is on disk before its change is made: a run cut short has records of changes
// it never made, which the undo passes over, counted.
TEST_F(UndoTest, UndoesARunCutShortAsFarAsItWent) {
  Write("a.htm", "a old");
  Write("b.htm", "b old");
  Write("C.HTM", "c");
  const std::map<std::string, std::string> before = Tree();
  std::unique_ptr<journal::Journal> j = Begin();
  Replace(*j, "a.htm", "a new");
  Replace(*j, "b.htm", "b new", /*make=*/false);
  ASSERT_TRUE(j->Creating(PlaceOf(At("n.htm")), Stamp(At("a.htm"))));
  ASSERT_TRUE(j->Renaming(*SiteFolder(), "C.HTM", "c.htm"));
  const std::string run = j->folder();
  ASSERT_TRUE(j->Finish());
  CutLastLine(run);
  ASSERT_FALSE(journal::ReadRunInfo(run).finished);

  const journal::UndoOutcome out = Undo(run);
  EXPECT_TRUE(out.refused.empty()) << out.refused.front();
  EXPECT_EQ(out.done, std::vector<std::string>{At("a.htm") + ": restored"});
  EXPECT_EQ(out.not_made, 3);
  EXPECT_EQ(out.restored, 1);
  EXPECT_EQ(Tree(), before);
}

// A dry run says what it would do and changes nothing, not even the run's marks.
TEST_F(UndoTest, ADryRunChangesNothing) {
  Write("a.htm", "old");
  std::unique_ptr<journal::Journal> j = Begin();
  Replace(*j, "a.htm", "new");
  const std::string run = j->folder();
  ASSERT_TRUE(j->Finish());
  const journal::UndoOutcome out = Undo(run, false, /*dry_run=*/true);
  EXPECT_EQ(out.done, std::vector<std::string>{At("a.htm") + ": restored"});
  EXPECT_EQ(ReadFile(At("a.htm")), "new");
  EXPECT_EQ(journal::ReadRunInfo(run).undone, journal::Undone::kNo);
}

struct BadLine {
  const char* name;
  size_t after;  // the line it is put after, from 1
  std::string line;
  std::string why;
};

class MalformedJournal : public UndoTest, public ::testing::WithParamInterface<BadLine> {};

// A journal with a line that is no record is not trusted in part: nothing of the run is
// undone, the refusal names the journal and the line, and the run is not marked, so that it
// stays the one to undo once the journal is mended.
TEST_P(MalformedJournal, IsRefusedWithItsLineAndNothingIsUndone) {
  Write("a.htm", "old");
  Write("b.htm", "b old");
  std::unique_ptr<journal::Journal> j = Begin();
  Replace(*j, "a.htm", "new");
  Replace(*j, "b.htm", "b new");
  const std::string run = j->folder();
  ASSERT_TRUE(j->Finish());
  const std::string path = journal::JournalPath(run);
  std::string text = ReadFile(path);
  size_t at = 0;
  for (size_t i = 0; i < GetParam().after; ++i)
    at = text.find('\n', at) + 1;
  text.insert(at, GetParam().line + "\n");
  testing_support::WriteFile(path, text);

  const journal::UndoOutcome out = Undo(run, /*force=*/true);
  EXPECT_EQ(out.refused,
            std::vector<std::string>{path + ":" + std::to_string(GetParam().after + 1) + ": " +
                                     GetParam().why + "; nothing of this run is undone"});
  EXPECT_TRUE(out.done.empty());
  EXPECT_EQ(ReadFile(At("a.htm")), "new");
  EXPECT_EQ(ReadFile(At("b.htm")), "b new");
  EXPECT_FALSE(platform::Exists(platform::Join(run, "undone")));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MalformedJournal,
    ::testing::Values(
        BadLine{"CutRecordAtTheEnd", 7, "replace /x 1 2",
                "a \"replace\" record has 8 fields, not 4"},
        BadLine{"UnknownKindBetweenChanges", 5, "move /a /b",
                "the record kind \"move\" is unknown"},
        BadLine{"BadNumberInTheHeader", 4, "started 12:00",
                "a \"started\" record: the TIME field \"12:00\" is not a whole number of 64 bits"},
        BadLine{"EmptyLine", 1, "", "an empty line"}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
