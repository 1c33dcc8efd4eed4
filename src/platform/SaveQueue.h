// The durable batch save, the one order in which every command that changes pages puts them in
// place: each file's new bytes are written as they come (with its backup, when one is asked
// for), or handed over written already; once a batch is full, the journal's records so far are
// made durable, every new file is flushed at once, each change is recorded (ChangeRecorder.h)
// and the journal made durable again, then each file is put in place in the order it came,
// and each folder that got a file is flushed once. A save of each file on its own costs the
// file system's journal two commits; a batch costs it two.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ChangeRecorder.h"
#include "platform/Place.h"
#include "platform/SafeSave.h"

namespace platform {

struct QueuedSave {
  Place at;                          // the file, by its place (at.path names it in messages)
  std::optional<FileStamp> read_as;  // the version read; none: a new file where none is
  std::string backup;                // a backup's name in the same folder, or ""
  std::string_view old_bytes;        // with a backup: the file as read (only until Add returns)
  // A file removed once this one is in place (restore's backup), if it is still this file.
  std::optional<Place> remove_after;
  FileStamp remove_as;
  // Told just before the file is put in place, its new file written and flushed (or failed).
  std::function<void()> committing;
  // Told how the save ended, once the batch is put in place (or at once, for a failure while
  // the new file was written): the new file, or the error.
  std::function<void(const Result<SaveNotes>&)> done;
};

class SaveQueue {
 public:
  // `recorder` may be null (no journal). `sync` false: nothing is flushed (scratch copies).
  // Each file waiting may hold its backup's new file open too: at most half the temporary
  // files that may be pending wait at once.
  SaveQueue(ChangeRecorder* recorder, bool sync, size_t max_files = 128,
            size_t max_bytes = size_t{64} << 20);
  ~SaveQueue();  // puts the saves still waiting in place
  SaveQueue(const SaveQueue&) = delete;
  SaveQueue& operator=(const SaveQueue&) = delete;

  // At most `files` saves wait at once (from 1 to kMaxPendingTemps), for a caller that keeps
  // its backups before it adds a save and counts the files it holds open itself (the replace
  // run).
  void SetMaxFiles(size_t files);

  // Writes the new file of `save` (and its backup first); puts the batch in place when full.
  void Add(QueuedSave save, std::string_view bytes);
  // Adds a save whose new file, of `bytes` bytes, is written already (by a thread working
  // ahead, say); it is put in place only if the file is still the version `prepared` was
  // written for. `save.read_as` and its backup are not looked at, nor `save.at` without a
  // journal. Puts the batch in place when full.
  void AddPrepared(QueuedSave&& save, PreparedSave&& prepared, size_t bytes);
  // Puts every waiting save in place.
  void Flush();
  // The saves waiting to be put in place.
  size_t waiting() const { return waiting_.size(); }
  // Leaves every waiting save as it was, its new file removed; none is told.
  void Drop();
  // For a save's `done` that stops the run: the saves after it in the batch being put in place
  // are left as they were, their new files removed, and are not told.
  void StopAfterThis() { stopping_ = true; }

 private:
  struct Waiting {
    Waiting(QueuedSave&& s, PreparedSave&& p) : save(std::move(s)), prepared(std::move(p)) {}
    QueuedSave save;
    PreparedSave prepared;
  };
  using Folders = std::vector<std::shared_ptr<const Folder>>;

  void Wait(QueuedSave&& save, PreparedSave&& prepared, size_t bytes);
  void FlushNewFiles(std::vector<Waiting>& batch, std::vector<Status>& ready);
  void Record(std::vector<Waiting>& batch, std::vector<Status>& ready);
  void PutInPlace(Waiting& w, const Status& ready, Folders& folders);
  void SyncFolders(const Folders& folders) const;

  ChangeRecorder* recorder_;
  bool sync_;
  size_t max_files_, max_bytes_;
  size_t bytes_ = 0;
  bool stopping_ = false;
  std::vector<Waiting> waiting_;
};

}  // namespace platform
