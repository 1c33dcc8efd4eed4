/*
 * Add prepares a save's new file and keeps it with its request; Flush then takes the batch through
 * flushing, recording and committing. One status per save links these stages: a save that fails
 * one drops out of the later ones and is abandoned, while the rest go on. A failed Durable call
 * fails the whole batch instead. Callbacks hear of a failure in Add at once, and of other outcomes
 * in the order the saves came.
 */
#include "platform/SaveQueue.h"

#include <algorithm>
#include <utility>

#include "platform/PlacedFiles.h"
#include "platform/TempFiles.h"

namespace platform {

// max_files is held between 1 and 128, half of the temporary-file slots: 0 becomes 1 and 1000
// becomes 128.
SaveQueue::SaveQueue(ChangeRecorder* recorder, bool sync, size_t max_files, size_t max_bytes)
    : recorder_(recorder),
      sync_(sync),
      max_files_(std::clamp<size_t>(max_files, 1, kMaxPendingTemps / 2)),
      max_bytes_(max_bytes) {}

SaveQueue::~SaveQueue() {
  Flush();
}

void SaveQueue::Finish(Waiting& w, Result<SaveNotes> result) {
  if (w.save.done)
    w.save.done(result);
}

void SaveQueue::Add(QueuedSave save, std::string_view bytes) {
  SaveOptions options;
  options.sync = sync_;
  options.at = &save.at;
  FileStamp read_as;
  if (save.read_as) {
    read_as = *save.read_as;
    options.read_as = &read_as;
  }
  auto failed = [&](const Error& e) {
    if (save.done)
      save.done(e);
  };
  if (!save.backup.empty() && save.read_as) {
    if (recorder_ != nullptr) {
      if (Status s = recorder_->BackingUp(save.at, read_as, save.at.Sibling(save.backup)); !s)
        return failed(s.error());
    }
    options.keep_old_as = &save.backup;
    options.old_bytes = save.old_bytes;
  }
  Result<PreparedSave> prepared = PrepareSave(save.at.path, bytes, options);
  if (!prepared)
    return failed(prepared.error());
  // PrepareSave was given a pointer to the local stamp, so what that holds afterwards is what
  // Flush records.
  save.read_as = save.read_as ? std::optional<FileStamp>(read_as) : std::nullopt;
  // The view may dangle once Add returns, so the waiting save must not keep it.
  save.old_bytes = {};
  bytes_ += bytes.size();
  waiting_.push_back({std::move(save), std::move(prepared).value()});
  if (waiting_.size() >= max_files_ || bytes_ >= max_bytes_)
    Flush();
}

void SaveQueue::Flush() {
  // The queue is emptied first, so a callback that calls Add starts a new batch and leaves the
  // vector walked here alone.
  std::vector<Waiting> batch = std::exchange(waiting_, {});
  bytes_ = 0;
  if (batch.empty())
    return;
  std::vector<Status> ready(batch.size());
  // The flush puts each file's backup in place: the journal's records of the backups go to
  // disk before it.
  if (recorder_ != nullptr && sync_) {
    if (Status durable = recorder_->Durable(); !durable)
      std::fill(ready.begin(), ready.end(), durable);
  }
  if (sync_) {
    for (size_t k = 0; k < batch.size(); ++k) {
      if (ready[k])
        ready[k] = FlushPrepared(batch[k].prepared);
    }
  }
  if (recorder_ != nullptr) {
    for (size_t k = 0; k < batch.size(); ++k) {
      if (!ready[k])
        continue;
      Waiting& w = batch[k];
      const FileStamp& now = w.prepared.notes().saved_as;
      if (w.save.read_as) {
        ready[k] = recorder_->Replacing(w.save.at, *w.save.read_as, now);
        w.prepared.ReadAsAgain(*w.save.read_as);
      } else {
        ready[k] = recorder_->Creating(w.save.at, now);
      }
      if (ready[k] && w.save.remove_after)
        ready[k] = recorder_->Removing(*w.save.remove_after, w.save.remove_as);
    }
    // Needed even when sync_ is false; on failure no file of the batch is put in place.
    if (Status durable = recorder_->Durable(); !durable)
      std::fill(ready.begin(), ready.end(), durable);
  }
  std::vector<std::shared_ptr<const Folder>> folders;
  for (size_t k = 0; k < batch.size(); ++k) {
    Waiting& w = batch[k];
    if (!ready[k]) {
      Abandon(w.prepared);
      Finish(w, ready[k].error());
      continue;
    }
    // Held past the commit for the folder flush after the loop; saves sharing one Folder object
    // flush it once.
    const std::shared_ptr<const Folder> folder = w.prepared.OpenFolder();
    Result<SaveNotes> done = Commit(w.prepared);
    // The old file goes only after a successful commit; if its removal fails, the save reports
    // that error with the new file already in place.
    if (done && w.save.remove_after) {
      if (Status removed = RemovePlacedIfStill(*w.save.remove_after, w.save.remove_as); !removed)
        done = removed.error();
    }
    if (folder && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
    Finish(w, std::move(done));
  }
  if (sync_) {
    for (const std::shared_ptr<const Folder>& folder : folders)
      SyncFolder(*folder);
  }
}

}  // namespace platform
