/*
 * Hands each page's new file to a save queue and turns the queue's callbacks into calls on the
 * observer. Add writes the file, AddPrepared queues it with callbacks that hold the page's index
 * in pages_, and Settled takes the outcome. A failure the observer does not go on after is kept in
 * stop_, which CommitAll checks before and after it flushes.
 */
#include "rewrite/BatchSave.h"

#include <algorithm>
#include <utility>

namespace rewrite {

platform::Result<platform::PreparedSave> PrepareFile(const platform::Place& place,
                                                     const text::Lines& page,
                                                     platform::SaveOptions save,
                                                     const platform::FileStamp& read_as) {
  // `save` is a copy, so these pointers to the arguments never reach the caller's options.
  save.read_as = &read_as;
  save.at = &place;
  return platform::PrepareSave(place.path, page.Text(), save);
}

SaveBatch::SaveBatch(RunObserver& observer, const RunOptions& options,
                     platform::FileIdSet& rewritten)
    : observer_(observer),
      options_(options),
      rewritten_(rewritten),
      max_pages_(
          static_cast<size_t>(std::clamp(options.batch_pages, 0, platform::kMaxPendingTemps))),
      queue_(options.recorder, options.save_options.sync, 1, options.batch_bytes) {
  queue_.SetMaxFiles(max_pages_);
}

SaveBatch::~SaveBatch() {
  // pages_ is declared after queue_ and so destroyed before it; dropping here happens while the
  // pages that the callbacks index still exist.
  queue_.Drop();
}

platform::Status SaveBatch::Outcome() const {
  if (stop_)
    return *stop_;
  return {};
}

void SaveBatch::LeaveRoomFor(int pages, int open_files) {
  // The tighter limit counts: with open_files 10, below kMaxPendingTemps, and 3 pages ahead, 7 are
  // left.
  const int room = std::min(platform::kMaxPendingTemps, open_files) - pages;
  max_pages_ = std::clamp<size_t>(static_cast<size_t>(std::max(room, 1)), 1, max_pages_);
  queue_.SetMaxFiles(max_pages_);
}

platform::Status SaveBatch::Add(const PageReport& report, const text::Lines& page,
                                const platform::FileStamp& read_as) {
  platform::Result<platform::PreparedSave> prepared =
      PrepareFile(report.place, page, options_.save_options, read_as);
  if (!prepared)
    return prepared.error();
  AddPrepared(report, std::move(prepared).value(), page.Text().size());
  return {};
}

void SaveBatch::AddPrepared(const PageReport& report, platform::PreparedSave prepared,
                            size_t bytes) {
  // Inserted before queueing, since the save may settle within the call below and a failure erases
  // the entry again.
  rewritten_.Insert(prepared.notes().saved_as);
  if (pages_.empty())
    pages_.reserve(max_pages_);
  // An index stays valid when pages_ grows; a reference might not.
  const size_t k = pages_.size();
  pages_.emplace_back(report, prepared.notes().saved_as);
  platform::QueuedSave save;
  if (options_.recorder != nullptr)
    save.at = report.place;  // for the journal's record
  if (On())
    save.committing = [this, k] { observer_.PageCommitting(pages_[k].report); };
  save.done = [this, k](const platform::Result<platform::SaveNotes>& done) {
    Settled(pages_[k], done);
  };
  queue_.AddPrepared(std::move(save), std::move(prepared), bytes);
  // Callbacks of waiting saves still index pages_, so it must not be cleared yet.
  if (queue_.waiting() > 0)
    return;
  // The batch is in place. A page saved on its own is reported once its folder is flushed too,
  // as a save of one file does (WriteFileSafely).
  if (finished_on_its_own_) {
    finished_on_its_own_ = false;
    observer_.PageFinished(pages_[k].report);
  }
  pages_.clear();
}

bool SaveBatch::CommitAll() {
  if (Stopped())
    return false;
  queue_.Flush();
  pages_.clear();
  return !Stopped();
}

void SaveBatch::Settled(Waiting& page, const platform::Result<platform::SaveNotes>& done) {
  PageReport& report = page.report;
  // On failure the observer's answer decides whether later saves go on.
  if (!done) {
    rewritten_.Erase(page.temp);
    if (!observer_.PageFailed(report, done.error())) {
      Stop(done.error());
      queue_.StopAfterThis();
    }
    return;
  }
  report.attributes_dropped = done.value().attributes_dropped;
  if (On())
    observer_.PageFinished(report);
  else
    finished_on_its_own_ = true;
}

}  // namespace rewrite
