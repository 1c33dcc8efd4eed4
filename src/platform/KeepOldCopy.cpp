// The backup step of a save: the file's old bytes, as read, kept as a copy beside it before it
// is replaced, with the file's own access rights.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/KeptCopies.h"
#include "platform/PathText.h"
#include "platform/SaveSteps.h"

namespace platform {

namespace {

// The options the copy itself is written with: the save's, but for what concerns the file.
SaveOptions CopyOptions(const SaveOptions& options) {
  SaveOptions copy = options;
  copy.keep_old_as = nullptr;
  copy.old_bytes = {};
  copy.read_as = nullptr;
  return copy;
}

// What the copy of the file at its place is modelled on: the file's status as read, once it is
// known to be still as read, or as it is now, without a read stamp.
Status PlacedModel(const std::string& path, const SaveOptions& options, struct stat& model) {
  const Place& at = *options.at;
  if (options.read_as != nullptr) {
    if (!StillAsRead(at.folder->fd(), at.name, *options.read_as))
      return ChangedError(path);
    model = StatusOf(*options.read_as);
    return {};
  }
  bool existed = false;
  if (Status s = PlacedOld(path, at, model, existed); !s)
    return s.error();
  if (!existed)
    return ErrorOf(Op::kOpen, path, ENOENT);
  return {};
}

// A folder at the copy's name is refused; anything else there is replaced.
Status RefuseFolderAt(const Place& backup) {
  struct stat there;
  if (::fstatat(backup.folder->fd(), backup.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(there.st_mode))
    return CreateError(backup.path, EISDIR);
  return {};
}

// The durable copy waits in the run's kept copies for the file's own new file, and is flushed
// and put in place with it (FlushPrepared). Without them, and without `sync`, it is put in place
// at once, flushed first with `sync`.
Status PutOrHold(const SaveOptions& options, const Place& backup, PreparedSave copy) {
  const Place& at = *options.at;
  if (options.sync && options.kept != nullptr) {
    options.kept->Hold(at.folder.get(), at.name, backup.name, std::move(copy));
    return {};
  }
  if (options.sync) {
    if (Status flushed = FlushPrepared(copy); !flushed)
      return flushed;
  }
  Result<SaveNotes> kept = Commit(copy);
  if (!kept)
    return kept.error();
  if (options.sync)
    SyncFolder(*at.folder);
  return {};
}

// The backup step for a file at its place.
Status KeepOldCopyPlaced(const std::string& path, const SaveOptions& options) {
  Result<PreparedSave> copy = PrepareOldCopyPlaced(path, options);
  if (!copy)
    return copy.error();
  const Place backup = options.at->Sibling(NameOf(*options.keep_old_as));
  return PutOrHold(options, backup, std::move(copy).value());
}

}  // namespace

// The copy is written in the same folder, modelled on the file's status as read (or as it is
// now, without a read stamp).
Result<PreparedSave> PrepareOldCopyPlaced(const std::string& path, const SaveOptions& options) {
  const Place& at = *options.at;
  struct stat model;
  if (Status s = PlacedModel(path, options, model); !s)
    return s.error();
  const Place backup = at.Sibling(NameOf(*options.keep_old_as));
  if (Status s = RefuseFolderAt(backup); !s)
    return s.error();
  SaveOptions copy = CopyOptions(options);
  copy.at = &backup;
  const std::string from = PathThroughFolder(at);
  const bool has_none = options.read_as != nullptr && options.read_as->no_extended_attributes;
  return SaveSteps::Prepare({backup.path, backup.name, &model, copy, from, has_none},
                            options.old_bytes);
}

Status KeepOldCopy(const std::string& path, const SaveOptions& options) {
  if (options.at != nullptr)
    return KeepOldCopyPlaced(path, options);
  // The file the path leads to, as the read followed it.
  if (options.read_as != nullptr && !StillAsRead(AT_FDCWD, path, *options.read_as, 0))
    return ChangedError(path);
  // Written like a page, and given the page's access rights: a file or link that another
  // user planted at the copy's name is replaced, never written through.
  SaveOptions copy = CopyOptions(options);
  copy.copy_of = &path;
  Result<SaveNotes> kept = WriteFileSafely(*options.keep_old_as, options.old_bytes, copy);
  if (!kept)
    return kept.error();
  return {};
}

}  // namespace platform
