// The durable batch save: the journal's records are made durable before any new file is
// flushed and again before any is put in place; the files go in place in the order they came,
// each told as it goes; a file changed meanwhile keeps the change and only it fails, unless its
// failure stops the batch there; a full batch goes in place as it fills; and a batch dropped,
// or the rest of one stopped, leaves its files as they were with no temporary file behind.
#include "platform/SaveQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/ReadFile.h"
#include "platform/TempFiles.h"
#include "vcl/core/Classes.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// A journal that notes each call, and fails the record of one file when told to.
class NotingRecorder : public platform::ChangeRecorder {
 public:
  explicit NotingRecorder(std::vector<std::string>& events) : events_(events) {}
  std::string fails_for;  // the name whose record fails

  platform::Status Replacing(const platform::Place& at, platform::FileStamp&,
                             const platform::FileStamp&) override {
    return Note("record replace", at);
  }
  platform::Status Creating(const platform::Place& at, const platform::FileStamp&) override {
    return Note("record create", at);
  }
  platform::Status BackingUp(const platform::Place& at, platform::FileStamp&,
                             const platform::Place&) override {
    return Note("record backup", at);
  }
  platform::Status Removing(const platform::Place& at, const platform::FileStamp&) override {
    return Note("record remove", at);
  }
  platform::Status Renaming(const platform::Folder&, const std::string&,
                            const std::string&) override {
    return Note("unexpected rename", {});
  }
  platform::Status Relinking(const platform::Folder&, const std::string&, const std::string&,
                             const std::string&) override {
    return Note("unexpected relink", {});
  }
  platform::Status Durable() override {
    events_.push_back("durable");
    return {};
  }

 private:
  platform::Status Note(const std::string& what, const platform::Place& at) {
    events_.push_back(what + " " + at.name);
    if (!fails_for.empty() && at.name == fails_for)
      return platform::Error{platform::Op::kOpen, at.path, 0, "cannot be recorded", {}};
    return {};
  }
  std::vector<std::string>& events_;
};

// Files of a folder saved through one queue, each event noted with what the file held then.
class QueueFixture : public ::testing::Test {
 protected:
  std::string Old(const std::string& name) { return "old " + name + "\n"; }
  std::string New(const std::string& name) { return "new " + name + "\n"; }
  std::string Path(const std::string& name) { return dir_ / name; }

  std::string Holds(const std::string& name) {
    if (!platform::SizeAtName(Path(name)))
      return "missing";
    const std::string now = ReadFile(Path(name));
    return now == Old(name) ? "old" : now == New(name) ? "new" : now;
  }

  // The save of `name`, written as old before (unless `exists` is false), read as it is now.
  platform::QueuedSave SaveOf(const std::string& name, bool exists = true) {
    if (exists)
      WriteFile(Path(name), Old(name));
    platform::Result<platform::Place> place = platform::PlaceOfName(Path(name));
    EXPECT_TRUE(place.ok());
    platform::QueuedSave save;
    save.at = place.value();
    if (exists) {
      std::string bytes;
      platform::FileStamp stamp;
      EXPECT_TRUE(platform::ReadPlaced(save.at, bytes, &stamp).ok());
      save.read_as = stamp;
    }
    save.committing = [this, name] { events.push_back("committing " + name + ": " + Holds(name)); };
    save.done = [this, name](const platform::Result<platform::SaveNotes>& r) {
      events.push_back("done " + name + ": " + (r ? Holds(name) : vcl::Describe(r.error())));
      if (!r && name == stops_at && queue_ != nullptr)
        queue_->StopAfterThis();
    };
    return save;
  }

  std::vector<std::string> Temporaries() {
    std::vector<std::string> left;
    for (const std::string& name : dir_.List()) {
      if (platform::IsTemporaryName(name))
        left.push_back(name);
    }
    return left;
  }

  TempDir dir_;
  std::vector<std::string> events;
  std::string stops_at;  // the file whose failure stops the batch
  platform::SaveQueue* queue_ = nullptr;
};

TEST_F(QueueFixture, RecordsFlushesAndPutsInPlaceInOrder) {
  NotingRecorder journal(events);
  platform::SaveQueue queue(&journal, /*sync=*/true);
  queue.Add(SaveOf("a"), New("a"));
  // Written ahead, as the replace run's threads write a page's new file.
  platform::QueuedSave b = SaveOf("b");
  platform::SaveOptions options;
  options.at = &b.at;
  options.read_as = &*b.read_as;
  platform::Result<platform::PreparedSave> prepared =
      platform::PrepareSave(b.at.path, New("b"), options);
  ASSERT_TRUE(prepared.ok());
  b.read_as.reset();  // the queue takes the version from the prepared save
  queue.AddPrepared(std::move(b), std::move(prepared).value(), New("b").size());
  queue.Add(SaveOf("c", /*exists=*/false), New("c"));
  EXPECT_EQ(events, std::vector<std::string>{}) << "nothing in place before the batch is";
  queue.Flush();
  EXPECT_EQ(events, (std::vector<std::string>{"durable", "record replace a", "record replace b",
                                              "record create c", "durable", "committing a: old",
                                              "done a: new", "committing b: old", "done b: new",
                                              "committing c: missing", "done c: new"}));
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// Another program changes b after its new file was written: b keeps that change and fails;
// the files after it are put in place, or, when b's failure stops the batch, left as they were
// and not told. The stop holds for that batch only.
TEST_F(QueueFixture, AFileChangedMeanwhileFailsAloneOrStopsTheBatch) {
  for (const bool stops : {false, true}) {
    SCOPED_TRACE(stops ? "stopping" : "going on");
    events.clear();
    stops_at = stops ? "b" : "";
    platform::SaveQueue queue(nullptr, /*sync=*/true);
    queue_ = &queue;
    for (const char* name : {"a", "b", "c", "d"})
      queue.Add(SaveOf(name), New(name));
    WriteFile(Path("b"), "changed by another program\n");
    queue.Flush();
    const std::string failed =
        "done b: Cannot create file " + Path("b") + ": " + platform::kChangedMeanwhile;
    std::vector<std::string> want = {"committing a: old", "done a: new",
                                     "committing b: changed by another program\n", failed};
    if (!stops)
      want.insert(want.end(),
                  {"committing c: old", "done c: new", "committing d: old", "done d: new"});
    EXPECT_EQ(events, want);
    EXPECT_EQ(Holds("c"), stops ? "old" : "new");
    EXPECT_EQ(Holds("d"), stops ? "old" : "new");
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});

    events.clear();
    queue.Add(SaveOf("e"), New("e"));
    queue.Flush();
    EXPECT_EQ(events, (std::vector<std::string>{"committing e: old", "done e: new"}));
    queue_ = nullptr;
  }
}

// A file whose change the journal cannot record is left as it was, with that reason; the
// others go in place.
TEST_F(QueueFixture, AFileTheJournalCannotRecordIsLeftAsItWas) {
  NotingRecorder journal(events);
  journal.fails_for = "b";
  platform::SaveQueue queue(&journal, /*sync=*/false);
  for (const char* name : {"a", "b", "c"})
    queue.Add(SaveOf(name), New(name));
  queue.Flush();
  EXPECT_EQ(events, (std::vector<std::string>{
                        "record replace a", "record replace b", "record replace c", "durable",
                        "committing a: old", "done a: new", "committing b: old",
                        "done b: Cannot open file " + Path("b") + ": cannot be recorded",
                        "committing c: old", "done c: new"}));
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// A batch goes in place once it holds its number of files, or its bytes.
TEST_F(QueueFixture, AFullBatchGoesInPlaceAsItFills) {
  platform::SaveQueue by_files(nullptr, /*sync=*/false, /*max_files=*/2);
  by_files.Add(SaveOf("a"), New("a"));
  EXPECT_EQ(Holds("a"), "old");
  by_files.Add(SaveOf("b"), New("b"));
  EXPECT_EQ(Holds("a"), "new");
  EXPECT_EQ(Holds("b"), "new");

  platform::SaveQueue by_bytes(nullptr, /*sync=*/false, 100, /*max_bytes=*/New("c").size());
  by_bytes.Add(SaveOf("c"), New("c"));
  EXPECT_EQ(Holds("c"), "new");

  // The replace run's own limit, past half the temporary files a backup would share.
  platform::SaveQueue wide(nullptr, /*sync=*/false, 1);
  wide.SetMaxFiles(platform::kMaxPendingTemps / 2 + 1);
  for (int i = 0; i < platform::kMaxPendingTemps / 2; ++i)
    wide.Add(SaveOf(std::string("w").append(std::to_string(i))), "x");
  EXPECT_EQ(Holds("w0"), "old");
  wide.Add(SaveOf("last"), New("last"));
  EXPECT_EQ(Holds("w0"), "x");
}

TEST_F(QueueFixture, ADroppedBatchLeavesItsFilesAsTheyWere) {
  {
    platform::SaveQueue queue(nullptr, /*sync=*/true);
    queue.Add(SaveOf("a"), New("a"));
    queue.Add(SaveOf("b"), New("b"));
    queue.Drop();
  }
  EXPECT_EQ(events, std::vector<std::string>{});
  EXPECT_EQ(Holds("a"), "old");
  EXPECT_EQ(Holds("b"), "old");
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

}  // namespace
