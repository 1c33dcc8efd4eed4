#include "platform/SaveQueue.h"

#include <algorithm>
#include <utility>

#include "platform/PlacedFiles.h"
#include "platform/Process.h"
#include "platform/TempFiles.h"

namespace platform {

namespace {

// A waiting save may hold three descriptors: its new file, its backup's new file and the
// folder its place holds (one per page when every page has a folder of its own). The saves
// waiting take at most half of the files this process may open, beside a few others, however
// many were asked for.
size_t WithinOpenFileLimit(size_t asked) {
  constexpr std::uint64_t kOthers = 64;
  constexpr std::uint64_t kPerSave = 3;
  const std::optional<std::uint64_t> limit = OpenFileLimit();
  if (!limit)
    return asked;
  const std::uint64_t room = *limit > kOthers ? (*limit - kOthers) / 2 / kPerSave : 0;
  return static_cast<size_t>(std::clamp<std::uint64_t>(room, 1, asked));
}

void Tell(QueuedSave& save, const Result<SaveNotes>& result) {
  if (save.done)
    save.done(result);
}

}  // namespace

SaveQueue::SaveQueue(ChangeRecorder* recorder, bool sync, size_t max_files, size_t max_bytes)
    : recorder_(recorder),
      sync_(sync),
      max_files_(WithinOpenFileLimit(std::clamp<size_t>(max_files, 1, kMaxPendingTemps / 2))),
      max_bytes_(max_bytes) {}

SaveQueue::~SaveQueue() {
  Flush();
}

void SaveQueue::SetMaxFiles(size_t files) {
  max_files_ = WithinOpenFileLimit(std::clamp<size_t>(files, 1, kMaxPendingTemps));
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
  if (!save.backup.empty() && save.read_as) {
    if (recorder_ != nullptr) {
      if (Status s = recorder_->BackingUp(save.at, read_as, save.at.Sibling(save.backup)); !s)
        return Tell(save, s.error());
    }
    options.keep_old_as = &save.backup;
    options.old_bytes = save.old_bytes;
  }
  Result<PreparedSave> prepared = PrepareSave(save.at.path, bytes, options);
  if (!prepared)
    return Tell(save, prepared.error());
  save.read_as = save.read_as ? std::optional<FileStamp>(read_as) : std::nullopt;
  save.old_bytes = {};
  Wait(std::move(save), std::move(prepared).value(), bytes.size());
}

void SaveQueue::AddPrepared(QueuedSave&& save, PreparedSave&& prepared, size_t bytes) {
  const FileStamp* read_as = prepared.read_as();
  save.read_as = read_as ? std::optional<FileStamp>(*read_as) : std::nullopt;
  Wait(std::move(save), std::move(prepared), bytes);
}

void SaveQueue::Wait(QueuedSave&& save, PreparedSave&& prepared, size_t bytes) {
  if (waiting_.empty())
    waiting_.reserve(max_files_);  // no saves moved as the batch grows
  waiting_.emplace_back(std::move(save), std::move(prepared));
  bytes_ += bytes;
  if (waiting_.size() >= max_files_ || bytes_ >= max_bytes_)
    Flush();
}

void SaveQueue::Flush() {
  std::vector<Waiting> batch = std::exchange(waiting_, {});
  bytes_ = 0;
  if (batch.empty())
    return;
  std::vector<Status> ready(batch.size());
  FlushNewFiles(batch, ready);
  if (recorder_ != nullptr)
    Record(batch, ready);
  Folders folders;
  stopping_ = false;
  for (size_t k = 0; k < batch.size() && !stopping_; ++k)
    PutInPlace(batch[k], ready[k], folders);
  stopping_ = false;
  SyncFolders(folders);
  // `batch` removes the new files of the saves a stop left unreached.
}

void SaveQueue::Drop() {
  waiting_.clear();
  bytes_ = 0;
}

// Every new file's bytes go to disk. The flush puts each file's backup in place: the journal's
// records of the backups go to disk before it.
void SaveQueue::FlushNewFiles(std::vector<Waiting>& batch, std::vector<Status>& ready) {
  if (!sync_)
    return;
  if (recorder_ != nullptr) {
    if (Status durable = recorder_->Durable(); !durable)
      std::fill(ready.begin(), ready.end(), durable);
  }
  for (size_t k = 0; k < batch.size(); ++k) {
    if (ready[k])
      ready[k] = FlushPrepared(batch[k].prepared);
  }
}

// Tells the journal of each change about to be made, then puts the journal on disk: a file it
// could not record, or a journal that could not be written, fails as its flush would.
void SaveQueue::Record(std::vector<Waiting>& batch, std::vector<Status>& ready) {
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
  if (Status durable = recorder_->Durable(); !durable)
    std::fill(ready.begin(), ready.end(), durable);
}

// Puts one file in place, unless its flush or record failed or the file changed since it was
// read; its folder is flushed later, once, if it got the file.
void SaveQueue::PutInPlace(Waiting& w, const Status& ready, Folders& folders) {
  if (w.save.committing)
    w.save.committing();
  if (!ready) {
    Abandon(w.prepared);
    return Tell(w.save, ready.error());
  }
  const std::shared_ptr<const Folder> folder = w.prepared.OpenFolder();
  Result<SaveNotes> done = Commit(w.prepared);
  if (!done)
    return Tell(w.save, done);
  if (folder && std::find(folders.begin(), folders.end(), folder) == folders.end())
    folders.push_back(folder);
  if (w.save.remove_after) {
    if (Status removed = RemovePlacedIfStill(*w.save.remove_after, w.save.remove_as); !removed)
      done = removed.error();
  }
  Tell(w.save, done);
}

void SaveQueue::SyncFolders(const Folders& folders) const {
  if (!sync_)
    return;
  for (const std::shared_ptr<const Folder>& folder : folders)
    SyncFolder(*folder);
}

}  // namespace platform
