// Safe saves of many files, flushed to disk together: each file's new bytes are written as they
// come (with its backup, when one is asked for), and once a batch is full, every new file is
// flushed at once, the changes are recorded (ChangeRecorder.h) and made durable, then each file
// is put in place in the order it came, and each folder is flushed once. A save of each file on
// its own costs the file system's journal two commits; a batch costs it two.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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
  // Told how the save ended, once the batch is put in place (or at once, for a failure while
  // the new file was written): the new file, or the error.
  std::function<void(const Result<SaveNotes>&)> done;
};

class SaveQueue {
 public:
  // `recorder` may be null (no journal). `sync` false: nothing is flushed (scratch copies).
  SaveQueue(ChangeRecorder* recorder, bool sync, size_t max_files = 128,
            size_t max_bytes = size_t{64} << 20);
  ~SaveQueue();  // puts the saves still waiting in place
  SaveQueue(const SaveQueue&) = delete;
  SaveQueue& operator=(const SaveQueue&) = delete;

  // Writes the new file of `save` (and its backup first); puts the batch in place when full.
  void Add(QueuedSave save, std::string_view bytes);
  // Puts every waiting save in place.
  void Flush();

 private:
  struct Waiting {
    QueuedSave save;
    PreparedSave prepared;
  };
  void Finish(Waiting& w, Result<SaveNotes> result);

  ChangeRecorder* recorder_;
  bool sync_;
  size_t max_files_, max_bytes_;
  size_t bytes_ = 0;
  std::vector<Waiting> waiting_;
};

}  // namespace platform
