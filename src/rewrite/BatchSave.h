// The replace run's side of the durable batch save (platform/SaveQueue.h): each page's new
// file goes to the queue with the observer's calls for it, and a page that fails there is
// reported, and may stop the run. The order of the saves is the queue's alone.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Place.h"
#include "platform/SafeSave.h"
#include "platform/SaveQueue.h"
#include "platform/TempFiles.h"
#include "rewrite/ReplaceRun.h"
#include "text/Lines.h"

namespace rewrite {

// Writes the new file of the page at `place`, to be put in place later.
platform::Result<platform::PreparedSave> PrepareFile(const platform::Place& place,
                                                     const text::Lines& page,
                                                     platform::SaveOptions save,
                                                     const platform::FileStamp& read_as);

class SaveBatch {
 public:
  SaveBatch(RunObserver& observer, const RunOptions& options, platform::FileIdSet& rewritten);
  ~SaveBatch();  // a run left by an exception leaves the pages waiting as they were
  SaveBatch(const SaveBatch&) = delete;
  SaveBatch& operator=(const SaveBatch&) = delete;

  // Whether pages are saved in batches (RunOptions::batch_pages); else each is put in place
  // on its own, through the same queue.
  bool On() const { return options_.save && max_pages_ > 0; }
  // Whether a failure stopped the run; Outcome() is that failure.
  bool Stopped() const { return stop_.has_value(); }
  platform::Status Outcome() const;
  // Stops the run at `error`, the failure of a page the observer does not go on after.
  void Stop(const platform::Error& error) { stop_ = error; }

  // Makes room for `pages` more new files written ahead of the batch, under the limit of
  // temporary files pending at once and `open_files`, the new files that may be open at once.
  void LeaveRoomFor(int pages, int open_files = platform::kMaxPendingTemps);

  // Writes the page's new file and adds it; a full batch is put in place. Returns the failure
  // to write it, which is the page's.
  platform::Status Add(const PageReport& report, const text::Lines& page,
                       const platform::FileStamp& read_as);

  // Adds a page whose new file of `bytes` bytes is written; a full batch is put in place.
  void AddPrepared(const PageReport& report, platform::PreparedSave prepared, size_t bytes);

  // Puts every waiting page in place, in list order (the queue's Flush), reporting each. False
  // when a page's failure stopped the run: the pages after it are left as they were.
  bool CommitAll();

 private:
  // A page waiting in the queue: its report, and its new file.
  struct Waiting {
    Waiting(const PageReport& r, const platform::FileStamp& t) : report(r), temp(t) {}
    PageReport report;
    platform::FileStamp temp;
  };
  void Settled(Waiting& page, const platform::Result<platform::SaveNotes>& done);

  RunObserver& observer_;
  const RunOptions& options_;
  platform::FileIdSet& rewritten_;
  size_t max_pages_;
  platform::SaveQueue queue_;
  std::vector<Waiting> pages_;        // in the order of the queue's saves
  bool finished_on_its_own_ = false;  // a page saved alone, to report once its folder is flushed
  std::optional<platform::Error> stop_;
};

}  // namespace rewrite
