// The safe save: a file's bytes are replaced without ever leaving it half written, and
// without losing another program's change to it.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Fd.h"
#include "platform/ReadFile.h"
#include "platform/Result.h"

namespace platform {

class Folder;
class FolderHandles;
class KeptCopies;
struct Place;

struct SaveOptions {
  // Flush the new bytes and the folder to disk before the save returns. Turning it off is
  // only for measuring what the flush costs, and for scratch copies.
  bool sync = true;
  // The version of the file that was read. When set, the save never creates the file, and
  // fails, leaving the file as it is, if the file is gone or has changed since.
  const FileStamp* read_as = nullptr;
  // A copy kept beside another file (a backup): the new file takes owner, group, mode, ACL
  // and attributes from `copy_of`, never from whatever sits at `path`, and a symbolic link or
  // file at `path` is replaced, not followed.
  const std::string* copy_of = nullptr;
  // A copy of the file's old bytes to keep (a backup) at `keep_old_as`, made from `old_bytes`
  // (the file as it was read, which is not read again). It is the save's first step: written
  // as a copy_of the file is, and with `sync` flushed to disk, so that it is complete before
  // the file is replaced. With read_as, the file must still be as read when the copy is made.
  // When the copy cannot be made, the save fails with the copy's error (Op::kCreate naming
  // `keep_old_as`) and the file is left as it is.
  // With `at`, `sync` and `kept`, the copy is written at once but waits in `kept` to be flushed
  // with the file's own new file (FlushPrepared), which then puts it in place; the commit
  // flushes its folder before the file is replaced. A copy whose file is never committed is put
  // in place, flushed, when that save is abandoned, when the copy's name is looked for or read
  // (KeptCopies.h), or when `kept` is settled or goes. Without `kept`, the copy made by
  // PrepareSave waits in the save itself, and is put in place the same way but for the looking
  // and reading; KeepOldCopy then flushes it and puts it in place, with its folder, at once.
  const std::string* keep_old_as = nullptr;
  std::string_view old_bytes{};
  // The copies of the run that wait for their files' flush (KeptCopies.h), owned by the run.
  KeptCopies* kept = nullptr;
  // The folders of a run, each opened once: when set, the new file is made, renamed and its
  // folder flushed relative to the folder as first opened, and whether a new file can inherit
  // a default ACL is asked once per folder. Without it, each save works by path.
  FolderHandles* folders = nullptr;
  // The file's place (Place.h): when set, `path` is only for messages, and the file is
  // `at->name` in the open folder `at->folder`. The new file, the backup (keep_old_as, whose
  // last name is taken as a name in the same folder), the check against read_as and the rename
  // all work in that folder by name and follow no symbolic link: a link at the name is refused
  // (or, with read_as, is a change since the read). Not for use with copy_of.
  const Place* at = nullptr;
};

// What a save could not keep, on a file system that cannot hold it (FAT has no owner, mode
// or ACL of its own).
struct SaveNotes {
  bool attributes_dropped = false;
  FileStamp saved_as;  // the new file, which now has the name
};

// The bytes go to a new file in the same folder, which is flushed to disk, given the old
// file's owner, group, mode, ACL and extended attributes (user.* and security.selinux), and
// then renamed over it. A symbolic link is followed, so its target is written and the link
// stays. On failure the old file is untouched, the new one is removed, and the error is
// Op::kCreate (naming `path`) or Op::kWrite.
Result<SaveNotes> WriteFileSafely(const std::string& path, std::string_view bytes,
                                  const SaveOptions& options = {});

// A save in steps, so that many files can be flushed to disk together before any of them is
// put in place: Prepare writes the temporary file and gives it the old file's attributes,
// FlushPrepared puts its bytes on disk, Commit checks that the old file is still as read and
// renames the temporary file over it, Abandon removes the temporary file. Until it is
// committed or abandoned, a signal that ends the program removes the temporary file.
// The steps, WriteFileSafely and SyncFolder may be called from several threads at once for
// different files, sharing SaveOptions::folders.
class PreparedSave {
 public:
  PreparedSave() = default;
  PreparedSave(PreparedSave&& other) noexcept;
  PreparedSave& operator=(PreparedSave&& other) noexcept;
  PreparedSave(const PreparedSave&) = delete;
  PreparedSave& operator=(const PreparedSave&) = delete;
  ~PreparedSave();  // abandons a save that was not committed

  const std::string& path() const { return path_; }
  // The folder whose entry the commit changes, to be flushed once the commit is done.
  std::string Folder() const;
  // That folder as held open by the save, when it works in an open folder (null otherwise);
  // to be taken before the commit, which lets go of it.
  const std::shared_ptr<const platform::Folder>& OpenFolder() const { return folder_; }
  // The new file, which has the name once committed.
  const SaveNotes& notes() const { return notes_; }
  // The version of the file the commit checks it still is (SaveOptions::read_as), if any.
  const FileStamp* read_as() const { return has_read_as_ ? &read_as_ : nullptr; }
  // The caller changed the file since it was read in a way that moved only its change time
  // (it made a hard link to it, to keep its old bytes): the commit checks for `stamp` instead.
  void ReadAsAgain(const FileStamp& stamp) { read_as_ = stamp; }

 private:
  friend struct SaveSteps;  // the steps below, which alone change a save

  std::string path_;    // as given, for messages
  std::string target_;  // the file replaced
  std::string temp_;
  // The folder the temporary file is in, and the two names relative to it: with no open
  // folder, AT_FDCWD and the paths themselves.
  std::shared_ptr<const platform::Folder> folder_;
  int dir_ = AT_FDCWD;
  std::string temp_at_;
  std::string target_at_;
  Fd fd_;  // the temporary file, open until it is committed
  int pending_slot_ = -1;
  KeptCopies* kept_ = nullptr;  // SaveOptions::kept, where a copy kept for the file waits
  // Without kept_: the copy kept for the file, waiting for the save's flush.
  std::unique_ptr<PreparedSave> waiting_copy_;
  // Where the temporary file's bytes stand among the saves waiting for a flush (0: none is
  // wanted), so that one flush of the file system can stand for many saves.
  std::uint64_t flush_turn_ = 0;
  bool has_read_as_ = false;
  FileStamp read_as_;
  SaveNotes notes_;
};

// The first step: the temporary file is written and given its attributes, and its writing to
// disk is started (with options.sync). Fails like WriteFileSafely, leaving no temporary file.
Result<PreparedSave> PrepareSave(const std::string& path, std::string_view bytes,
                                 const SaveOptions& options = {});
// The backup step on its own, for a caller that writes the new file ahead of deciding to save
// it (PrepareSave without keep_old_as): keeps options.old_bytes as options.keep_old_as, as
// SaveOptions says, and fails the same way.
Status KeepOldCopy(const std::string& path, const SaveOptions& options);
// Puts every copy that still waits in `kept` (when given) for its file's flush in place,
// flushed to disk with its folder (KeptCopies::SettleAll). Returns the first failure; the
// copies that failed are removed.
Status SettleKeptCopies(KeptCopies* kept);

// Waits until the temporary file's bytes are on disk. A failure is Op::kWrite. Where many saves
// on one file system wait for their flush, the first one flushes the file system once
// (syncfs) for all of them, and each then only checks that its own bytes were written.
// A copy kept for the file (SaveOptions::keep_old_as) is flushed with it and put in place.
Status FlushPrepared(PreparedSave& save);
// Puts the temporary file in place of the file, unless the file changed since it was read.
// The folder is not flushed: that is the caller's, once per folder (SyncFolder). On failure
// the temporary file is removed.
Result<SaveNotes> Commit(PreparedSave& save);
// Removes the temporary file of a save that is not to be committed.
void Abandon(PreparedSave& save);
// How many saves (and kept copies) this process has put in place so far, in any run: a caller
// that looked at a name can tell whether a save may have put another file there since.
std::uint64_t SavesCommitted();
// Flushes a folder's entries to disk: the one open in `folders` under that path when given
// (the folder the saves renamed in), else the one at the path.
void SyncFolder(const std::string& folder, FolderHandles* folders = nullptr);
// Flushes the entries of an open folder to disk (nothing for one opened only to work in).
void SyncFolder(const platform::Folder& folder);

// The reason a save gives when the file changed under it.
inline constexpr const char* kChangedMeanwhile = "changed by another program while being rewritten";

}  // namespace platform
