// Inside the safe save (SafeSave.h) only: the steps that alone reach into a PreparedSave, and
// what the files of the save share. Not for use outside src/platform.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Place.h"
#include "platform/ReadFile.h"
#include "platform/Result.h"
#include "platform/SafeSave.h"

namespace platform {

Error CreateError(const std::string& path, int code);
// The save is abandoned: the file changed since it was read (kChangedMeanwhile).
Error ChangedError(const std::string& path);
Error WriteError(int code);

// Whether the file at `target` in `dir` is still the version that was read: another program
// may have saved, appended to, moved or removed it while we were writing. `flags` are fstatat's:
// a symbolic link at `target` is not followed unless they say so.
bool StillAsRead(int dir, const std::string& target, const FileStamp& read_as,
                 int flags = AT_SYMLINK_NOFOLLOW);

// A read stamp as the status of the file it was taken from.
struct stat StatusOf(const FileStamp& stamp);

// What sits at the place's name now, no link followed: `old` receives a regular file's status,
// and `existed` says whether there is one. Anything else at the name is refused.
Status PlacedOld(const std::string& path, const Place& at, struct stat& old, bool& existed);

// The copy of the file at options.at that options.keep_old_as asks for, written (and its bytes
// on their way to disk) but not yet put in place (KeepOldCopy.cpp).
Result<PreparedSave> PrepareOldCopyPlaced(const std::string& path, const SaveOptions& options);

// Numbers a save whose bytes were just written among the saves that wait for their flush
// (Flushes.cpp).
std::uint64_t TakeFlushTurn();

// One file to write: where, in place of what, and whose access rights it takes.
struct SaveJob {
  const std::string& path;    // as given, for messages
  const std::string& target;  // the file replaced
  const struct stat* old;     // null: a new file
  const SaveOptions& options;
  const std::string& model;  // the file whose access rights the new file takes
  // The model was read with no extended attributes (FileStamp::no_extended_attributes).
  bool model_has_none = false;
};

struct SaveSteps {
  // Writes `bytes` to a temporary file beside the target, to be put in place by Commit
  // (NewFile.cpp).
  static Result<PreparedSave> Prepare(const SaveJob& job, std::string_view bytes);
  // Waits until the temporary file's bytes are on disk (Flushes.cpp).
  static Status Flush(PreparedSave& save);
  // Renames the temporary file over the file, unless the file changed since it was read; on
  // failure the temporary file is removed (PutInPlace.cpp).
  static Result<SaveNotes> Commit(PreparedSave& save);
  // Removes the temporary file of a save that is not committed (PutInPlace.cpp).
  static void Abandon(PreparedSave& save);
  // Lets go of the temporary file's descriptor, slot and folder (NewFile.cpp).
  static void Release(PreparedSave& save);

  // The folder and the name of the file a save replaces, which a copy kept for it waits under.
  static const platform::Folder* OpenFolderOf(const PreparedSave& save) {
    return save.folder_.get();
  }
  static const std::string& NameAt(const PreparedSave& save) { return save.target_at_; }
  static bool Pending(const PreparedSave& save) { return save.pending_slot_ >= 0; }
  static KeptCopies* KeptOf(const PreparedSave& save) { return save.kept_; }

  // The copy kept for the file that is to wait in the save itself (no KeptCopies holds it).
  static void HoldCopy(PreparedSave& save, PreparedSave copy);
  // That copy (if any) put in place as PutCopy puts it (PutInPlace.cpp).
  static Status PutWaitingCopy(PreparedSave& save);
  // A copy flushed and put in place, its folder noted as unflushed (Folder::NoteCopyUnflushed);
  // removed on failure (PutInPlace.cpp).
  static Status PutCopy(PreparedSave& copy);

 private:
  static Result<PreparedSave> Start(const std::string& path, const std::string& target,
                                    const SaveOptions& options);
  static Result<PreparedSave> StartPlaced(const std::string& path, const Place& at,
                                          const SaveOptions& options);
  static Status OpenTemp(PreparedSave& save, const SaveJob& job);
  static bool MayInheritAcl(const PreparedSave& save);
};

}  // namespace platform
