// What a run that changes files tells the record that can undo it (the journal), before it
// makes each change. A run calls the method for a change first, then Durable, and only then
// makes the change: a run cut short at any point leaves a record of every change it made.
// Runs that keep no record are given no recorder (a null pointer).
#pragma once

#include <string>

#include "platform/Folder.h"
#include "platform/Place.h"
#include "platform/ReadFile.h"
#include "platform/Result.h"

namespace platform {

class ChangeRecorder {
 public:
  virtual ~ChangeRecorder() = default;

  // The file at `at`, read as `old`, is to be replaced by the new file `now`, written and not
  // yet in place. The old bytes are kept. Fails, and the file must then be left as it is, when
  // the file is no longer as read or its bytes cannot be kept. Keeping them may give the file
  // a new change time: `old` is then updated, for the save's check that it is still as read.
  virtual Status Replacing(const Place& at, FileStamp& old, const FileStamp& now) = 0;
  // The new file `now` is to be put at `at`, where no file is.
  virtual Status Creating(const Place& at, const FileStamp& now) = 0;
  // A copy of the page at `page`, read as `old`, is to be kept at `backup`, in place of
  // whatever is there now, which is kept too. `old` is updated as by Replacing.
  virtual Status BackingUp(const Place& page, FileStamp& old, const Place& backup) = 0;
  // The file at `at`, as `was`, is to be removed; it is kept.
  virtual Status Removing(const Place& at, const FileStamp& was) = 0;
  // The entry `from` of `folder` is to be renamed `to` in the same folder.
  virtual Status Renaming(const Folder& folder, const std::string& from, const std::string& to) = 0;
  // The symbolic link `name` of `folder` is to hold `new_text` in place of `old_text`.
  virtual Status Relinking(const Folder& folder, const std::string& name,
                           const std::string& old_text, const std::string& new_text) = 0;
  // Puts everything recorded so far on disk (when the run flushes at all).
  virtual Status Durable() = 0;
};

}  // namespace platform
