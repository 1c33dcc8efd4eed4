// The journal of a run: each change a run announces is written as its record, the old files
// kept (linked where they can be, else copied), a run that changed nothing leaves nothing, and
// finishing a run prunes the site's oldest runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Child.h"
#include "JournalRuns.h"
#include "platform/Process.h"

namespace {

using journal::Record;
using journal_tests::JournalRun;
using testing_support::ReadFile;

class JournalTest : public JournalRun {};

struct RecorderCase {
  const char* name;
  // Makes the files the change needs, announces it to the journal, and gives the record it
  // should write.
  std::function<Record(JournalTest&, journal::Journal&)> announce;
};

class RecorderCall : public JournalTest, public ::testing::WithParamInterface<RecorderCase> {};

// Each call of the recorder writes one record, after the journal's five header lines (the
// last the token of the run's temporary names), and the run's end writes "finished".
TEST_P(RecorderCall, WritesItsRecord) {
  RecorderCall& t = *this;
  std::unique_ptr<journal::Journal> j = Begin();
  ASSERT_TRUE(j);
  const Record expected = GetParam().announce(t, *j);
  const std::string folder = j->folder();
  ASSERT_TRUE(j->Finish());
  const std::vector<Record> records = Records(folder);
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[0], Record(journal::HeaderRecord{1}));
  EXPECT_EQ(records[1], Record(journal::RootRecord{site}));
  EXPECT_EQ(records[2], Record(journal::CommandRecord{"quillbrook-cli test"}));
  EXPECT_TRUE(std::holds_alternative<journal::StartedRecord>(records[3]));
  ASSERT_TRUE(std::holds_alternative<journal::TempsRecord>(records[4]));
  EXPECT_EQ(std::get<journal::TempsRecord>(records[4]).token.size(), 8u);
  EXPECT_EQ(records[5], expected);
  EXPECT_TRUE(std::holds_alternative<journal::FinishedRecord>(records[6]));
}

INSTANTIATE_TEST_SUITE_P(
    EachChange, RecorderCall,
    ::testing::Values(
        RecorderCase{
            "Replacing",
            [](JournalTest& test, journal::Journal& j) -> Record {
              const std::string page = test.Write("a b.htm", "old");
              const std::string fresh = test.Write(".new", "new bytes");
              platform::FileStamp old = test.Stamp(page);
              EXPECT_TRUE(j.Replacing(test.PlaceOf(page), old, test.Stamp(fresh)));
              return journal::ReplaceRecord{page, 0, journal::VersionOf(test.Stamp(fresh))};
            }},
        RecorderCase{"Creating",
                     [](JournalTest& test, journal::Journal& j) -> Record {
                       const std::string fresh = test.Write(".new", "new");
                       EXPECT_TRUE(j.Creating(test.PlaceOf(test.At("n%.htm")), test.Stamp(fresh)));
                       return journal::CreateRecord{test.At("n%.htm"),
                                                    journal::VersionOf(test.Stamp(fresh))};
                     }},
        RecorderCase{"BackingUpToAFreeName",
                     [](JournalTest& test, journal::Journal& j) -> Record {
                       const std::string page = test.Write("a.htm", "old");
                       platform::FileStamp old = test.Stamp(page);
                       EXPECT_TRUE(j.BackingUp(test.PlaceOf(page), old, test.PlaceOf(page + "~")));
                       return journal::BackupRecord{page + "~", 0, std::nullopt};
                     }},
        RecorderCase{"BackingUpOverABackup",
                     [](JournalTest& test, journal::Journal& j) -> Record {
                       const std::string page = test.Write("a.htm", "old");
                       test.Write("a.htm~", "older");
                       platform::FileStamp old = test.Stamp(page);
                       EXPECT_TRUE(j.BackingUp(test.PlaceOf(page), old, test.PlaceOf(page + "~")));
                       return journal::BackupRecord{page + "~", 0, 1};
                     }},
        RecorderCase{"Removing",
                     [](JournalTest& test, journal::Journal& j) -> Record {
                       const std::string page = test.Write("gone.htm", "bytes");
                       EXPECT_EQ(::chmod(page.c_str(), 04640), 0);
                       const platform::FileStamp was = test.Stamp(page);
                       EXPECT_TRUE(j.Removing(test.PlaceOf(page), was));
                       return journal::RemoveRecord{page, 0, 04640, was.uid, was.gid};
                     }},
        RecorderCase{"Renaming",
                     [](JournalTest& test, journal::Journal& j) -> Record {
                       test.Write("My Page.HTM", "x");
                       EXPECT_TRUE(j.Renaming(*test.SiteFolder(), "My Page.HTM", "my page.htm"));
                       return journal::RenameRecord{test.At("My Page.HTM"), test.At("my page.htm")};
                     }},
        RecorderCase{"Relinking",
                     [](JournalTest& test, journal::Journal& j) -> Record {
                       EXPECT_EQ(::symlink("Index.HTM", test.At("link").c_str()), 0);
                       EXPECT_TRUE(
                           j.Relinking(*test.SiteFolder(), "link", "Index.HTM", "index.htm"));
                       return journal::RelinkRecord{test.At("link"), "Index.HTM", "index.htm"};
                     }}),
    [](const auto& instance) { return std::string(instance.param.name); });

// The old file is kept by a hard link where the store is on the site's file system: the same
// file, which the save leaves as it was when it puts a new one in its place.
TEST_F(JournalTest, KeepsTheOldFileByALink) {
  std::unique_ptr<journal::Journal> j = Begin();
  const std::string page = Write("a.htm", "old");
  const platform::FileStamp before = Stamp(page);
  Replace(*j, "a.htm", "new");
  const std::string kept = platform::Join(j->folder(), "k0");
  EXPECT_TRUE(Stamp(kept).SameFileAs(before));
  EXPECT_EQ(ReadFile(kept), "old");
  EXPECT_EQ(ReadFile(page), "new");
}

// A file with another name may still be written in place through it: it is copied, and the
// copy takes its mode and modification time, so that undo can put it back as it was.
TEST_F(JournalTest, CopiesAFileWithOtherNames) {
  std::unique_ptr<journal::Journal> j = Begin();
  const std::string page = Write("a.htm", "old bytes");
  ASSERT_EQ(::link(page.c_str(), At("other.htm").c_str()), 0);
  ASSERT_EQ(::chmod(page.c_str(), 0640), 0);
  const struct timespec times[2] = {{1000, 0}, {2000, 123}};
  ASSERT_EQ(::utimensat(AT_FDCWD, page.c_str(), times, 0), 0);
  const platform::FileStamp before = Stamp(page);
  Replace(*j, "a.htm", "new");
  const std::string kept = platform::Join(j->folder(), "k0");
  const platform::FileStamp copy = Stamp(kept);
  EXPECT_FALSE(copy.SameFileAs(before));
  EXPECT_EQ(ReadFile(kept), "old bytes");
  EXPECT_EQ(copy.mode & 07777, 0640u);
  EXPECT_EQ(copy.mtime.tv_sec, 2000);
  EXPECT_EQ(copy.mtime.tv_nsec, 123);
}

// A file kept once is not kept again when a run reaches it twice (a backup of a page the run
// then replaces): both records name the same kept file.
TEST_F(JournalTest, KeepsEachOldFileOnce) {
  std::unique_ptr<journal::Journal> j = Begin();
  const std::string page = Write("a.htm", "old");
  platform::FileStamp old = Stamp(page);
  ASSERT_TRUE(j->BackingUp(PlaceOf(page), old, PlaceOf(page + "~")));
  Replace(*j, "a.htm", "new");
  const std::string folder = j->folder();
  ASSERT_TRUE(j->Finish());
  const std::vector<Record> records = Records(folder);
  ASSERT_EQ(records.size(), 8u);
  EXPECT_EQ(std::get<journal::BackupRecord>(records[5]).kept, 0);
  EXPECT_EQ(std::get<journal::ReplaceRecord>(records[6]).kept, 0);
  EXPECT_FALSE(platform::Exists(platform::Join(folder, "k1")));
}

// A page changed by another program after it was read is not kept nor recorded: its save
// finds the change and leaves it.
TEST_F(JournalTest, RecordsNothingForAFileChangedSinceRead) {
  std::unique_ptr<journal::Journal> j = Begin();
  const std::string page = Write("a.htm", "old");
  platform::FileStamp old = Stamp(page);
  Write("a.htm", "changed meanwhile");
  const std::string fresh = Write(".new", "new");
  ASSERT_TRUE(j->Replacing(PlaceOf(page), old, Stamp(fresh)));
  const std::string folder = j->folder();
  ASSERT_TRUE(j->Finish());
  EXPECT_FALSE(platform::Exists(folder)) << "no change recorded: no journal";
}

TEST_F(JournalTest, ARunWithNoChangeLeavesNoJournal) {
  std::unique_ptr<journal::Journal> j = Begin();
  const std::string folder = j->folder();
  ASSERT_TRUE(platform::Exists(platform::Join(folder, "journal")));
  ASSERT_TRUE(j->Finish());
  EXPECT_FALSE(platform::Exists(folder));
  EXPECT_TRUE(journal::RunsOver(store, site).empty());
}

// A journal dropped unfinished (a run that ended on an exception) is finished then.
TEST_F(JournalTest, AJournalDroppedUnfinishedIsFinished) {
  std::unique_ptr<journal::Journal> j = Begin();
  Write("a.htm", "old");
  Replace(*j, "a.htm", "new");
  const std::string folder = j->folder();
  j.reset();
  const std::vector<Record> records = Records(folder);
  ASSERT_FALSE(records.empty());
  EXPECT_TRUE(std::holds_alternative<journal::FinishedRecord>(records.back()));
}

TEST_F(JournalTest, FinishKeepsTheNewestRunsOfTheSite) {
  std::vector<std::string> runs;
  for (int i = 0; i < 4; ++i) {
    std::unique_ptr<journal::Journal> j = Begin(2);
    Write("a.htm", "version " + std::to_string(i));
    Replace(*j, "a.htm", "new " + std::to_string(i));
    runs.push_back(j->folder());
    ASSERT_TRUE(j->Finish());
  }
  for (size_t i = 0; i < runs.size(); ++i)
    EXPECT_EQ(platform::Exists(runs[i]), i >= 2) << runs[i];
  EXPECT_EQ(journal::RunsOver(store, site).size(), 2u);
}

// A full disk that takes part of a write: the write after it goes on from the byte where it
// stopped, so that the journal holds every record once and whole, and none of it is refused.
// A file-size limit gives the short write (the bytes up to the limit go in, then EFBIG).
TEST_F(JournalTest, AShortWriteIsTakenUpWhereItStopped) {
  for (const off_t room : {off_t{1}, off_t{17}, off_t{60}}) {
    SCOPED_TRACE(room);
    std::filesystem::remove_all(store);
    Write("a.htm", "a");
    Write("b.htm", "b");
    std::string folder;
    const testing_support::ChildOutcome child =
        testing_support::RunInChild(testing_support::Isolation::kNone, [&] {
          platform::IgnoreFileSizeSignal();
          testing_support::Record r;
          std::unique_ptr<journal::Journal> j = Begin();
          Replace(*j, "a.htm", "new a");
          const std::string journal_file = journal::JournalPath(j->folder());
          r["folder"] = j->folder();
          const std::string page = At("b.htm");
          const std::string fresh = Write(Beside("b.htm"), "new b");
          platform::FileStamp old = Stamp(page);
          platform::Status durable;
          {
            testing_support::FileSizeLimit limit(
                static_cast<rlim_t>(std::filesystem::file_size(journal_file) + room));
            const platform::Status recorded = j->Replacing(PlaceOf(page), old, Stamp(fresh));
            durable = recorded ? j->Durable() : recorded;
          }
          r["full"] = durable ? "written" : std::to_string(durable.error().code);
          r["finished"] = j->Finish() ? "yes" : "no";
          return r;
        });
    ASSERT_FALSE(child.skipped) << child.skip_reason;
    EXPECT_NE(child.record.at("full"), "written") << "the limit took no byte of the record";
    EXPECT_EQ(child.record.at("finished"), "yes");
    const std::vector<Record> records = Records(child.record.at("folder"));
    ASSERT_EQ(records.size(), 8u);
    EXPECT_EQ(std::get<journal::ReplaceRecord>(records[5]).path, At("a.htm"));
    EXPECT_EQ(std::get<journal::ReplaceRecord>(records[6]).path, At("b.htm"));
    EXPECT_TRUE(std::holds_alternative<journal::FinishedRecord>(records[7]));
  }
}

}  // namespace
