// The safe save as a whole: where the new file goes and what it is modelled on, for a file
// named by path, a file at its place (Place.h) and a copy of another file; then the steps of
// NewFile.cpp, KeepOldCopy.cpp, Flushes.cpp and PutInPlace.cpp in their order.
#include "platform/SafeSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/KeptCopies.h"
#include "platform/Place.h"
#include "platform/SaveSteps.h"

namespace platform {

struct stat StatusOf(const FileStamp& stamp) {
  struct stat st {};
  st.st_dev = stamp.dev;
  st.st_ino = stamp.ino;
  st.st_mode = stamp.mode;
  st.st_uid = stamp.uid;
  st.st_gid = stamp.gid;
  st.st_size = stamp.size;
  st.st_nlink = stamp.links;
  return st;
}

Status PlacedOld(const std::string& path, const Place& at, struct stat& old, bool& existed) {
  existed = false;
  if (::fstatat(at.folder->fd(), at.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT)
      return {};
    return CreateError(path, errno);
  }
  if (S_ISDIR(old.st_mode))
    return CreateError(path, EISDIR);
  if (S_ISLNK(old.st_mode))
    return Error{Op::kCreate, path, ELOOP, "it is a symbolic link, which is not followed here", {}};
  if (!S_ISREG(old.st_mode))
    return Error{Op::kCreate, path, 0, "Not a regular file", {}};
  existed = true;
  return {};
}

namespace {

// Where a save must write: the final target of a symbolic link, or the path itself.
// `old` receives the path's own status when it is no link, which saves asking again.
Result<std::string> SaveTarget(const std::string& path, struct stat& old, bool& have_old) {
  struct stat st;
  have_old = false;
  if (::lstat(path.c_str(), &st) != 0)
    return path;
  if (!S_ISLNK(st.st_mode)) {
    old = st;
    have_old = true;
    return path;
  }
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real)
    return CreateError(path, errno);
  return std::string(real.get());
}

// What the new file is modelled on when it is a copy of another file: that file, by status
// and path. A folder at the copy's name is refused; anything else there is replaced.
Status CopyModel(const std::string& path, const std::string& copy_of, struct stat& model) {
  struct stat at;
  if (::lstat(path.c_str(), &at) == 0 && S_ISDIR(at.st_mode))
    return CreateError(path, EISDIR);
  if (::stat(copy_of.c_str(), &model) != 0)
    return ErrorOf(Op::kOpen, copy_of, errno);
  return {};
}

// The durable copy that the save makes for the file (keep_old_as), when no KeptCopies is there
// to hold it, waits in the save itself for the file's flush.
bool CopyWaitsInSave(const SaveOptions& options) {
  return options.keep_old_as != nullptr && options.sync && options.kept == nullptr;
}

// The new file for the file at its place, modelled on the file's status as read (or, without a
// read stamp, as it is now).
Result<PreparedSave> PreparePlacedFile(const std::string& path, std::string_view bytes,
                                       const SaveOptions& options) {
  const Place& at = *options.at;
  struct stat old;
  bool existed = true;
  if (options.read_as != nullptr)
    old = StatusOf(*options.read_as);  // any change since is seen by the commit
  else if (Status s = PlacedOld(path, at, old, existed); !s)
    return s.error();
  const bool has_none = options.read_as != nullptr && options.read_as->no_extended_attributes;
  return SaveSteps::Prepare(
      {path, at.name, existed ? &old : nullptr, options, PathThroughFolder(at), has_none}, bytes);
}

Result<PreparedSave> PreparePlaced(const std::string& path, std::string_view bytes,
                                   const SaveOptions& options) {
  const Place& at = *options.at;
  std::optional<PreparedSave> copy;
  if (CopyWaitsInSave(options)) {
    Result<PreparedSave> made = PrepareOldCopyPlaced(path, options);
    if (!made)
      return made.error();
    copy.emplace(std::move(made).value());
  } else if (options.keep_old_as != nullptr) {
    if (Status kept = KeepOldCopy(path, options); !kept)
      return kept.error();
  }
  Result<PreparedSave> save = PreparePlacedFile(path, bytes, options);
  if (save && copy)
    SaveSteps::HoldCopy(save.value(), std::move(*copy));
  // The copy kept for the file stays, as it would had it been put in place first.
  if (!save && copy) {
    (void)SaveSteps::PutCopy(*copy);
    if (at.folder->TakeCopyUnflushed())
      SyncFolder(*at.folder);
  }
  if (!save && options.kept != nullptr)
    (void)options.kept->SettleCopyOf(at.folder.get(), at.name);
  return save;
}

Result<PreparedSave> WriteCopySafely(const std::string& path, std::string_view bytes,
                                     const SaveOptions& options) {
  struct stat model;
  if (Status s = CopyModel(path, *options.copy_of, model); !s)
    return s.error();
  return SaveSteps::Prepare({path, path, &model, options, *options.copy_of}, bytes);
}

// The file at `path` as it is now, followed where it is a symbolic link: the new file replaces
// a regular file there, or is made where none is (unless one was read there, which was moved or
// removed since by someone else: it is not recreated, with the umask's mode, which could make a
// secret page readable).
Result<PreparedSave> PrepareByPath(const std::string& path, std::string_view bytes,
                                   const SaveOptions& options) {
  struct stat old;
  bool existed = false;
  Result<std::string> target = SaveTarget(path, old, existed);
  if (!target)
    return target.error();
  if (!existed)
    existed = ::stat(target.value().c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode))
    return CreateError(path, EISDIR);
  if (existed && !S_ISREG(old.st_mode))
    return Error{Op::kCreate, path, 0, "Not a regular file", {}};
  if (!existed && errno != ENOENT)
    return CreateError(path, errno);
  if (!existed && options.read_as != nullptr)
    return ChangedError(path);
  return SaveSteps::Prepare(
      {path, target.value(), existed ? &old : nullptr, options, target.value()}, bytes);
}

}  // namespace

Result<PreparedSave> PrepareSave(const std::string& path, std::string_view bytes,
                                 const SaveOptions& options) {
  if (options.at != nullptr)
    return PreparePlaced(path, bytes, options);
  if (options.keep_old_as != nullptr) {
    if (Status kept = KeepOldCopy(path, options); !kept)
      return kept.error();
  }
  if (options.copy_of != nullptr)
    return WriteCopySafely(path, bytes, options);
  if (options.read_as != nullptr && options.read_as->named_directly &&
      S_ISREG(options.read_as->mode)) {
    // The file as it was read, at `path` itself: its owner, group and mode need not be asked
    // again. Had any of them changed since, or the file been moved, removed or replaced, so
    // would the name's status, which the commit compares with the read's before it renames.
    const struct stat old = StatusOf(*options.read_as);
    return SaveSteps::Prepare(
        {path, path, &old, options, path, options.read_as->no_extended_attributes}, bytes);
  }
  return PrepareByPath(path, bytes, options);
}

Result<SaveNotes> WriteFileSafely(const std::string& path, std::string_view bytes,
                                  const SaveOptions& options) {
  Result<PreparedSave> save = PrepareSave(path, bytes, options);
  if (!save)
    return save.error();
  if (options.sync) {
    if (Status flushed = FlushPrepared(save.value()); !flushed) {
      Abandon(save.value());
      return flushed.error();
    }
  }
  const std::string folder = save.value().Folder();
  const std::shared_ptr<const Folder> open = save.value().OpenFolder();
  Result<SaveNotes> done = Commit(save.value());
  if (done && options.sync) {
    if (options.at != nullptr)
      SyncFolder(*open);
    else
      SyncFolder(folder, options.folders);
  }
  return done;
}

}  // namespace platform
