// The first step of a save: the new file, written under a temporary name beside the file it is
// to replace and given that file's access rights.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/Attributes.h"
#include "platform/Files.h"
#include "platform/FolderHandles.h"
#include "platform/KeptCopies.h"
#include "platform/PathText.h"
#include "platform/SaveSteps.h"
#include "platform/TempFiles.h"

namespace platform {

Error CreateError(const std::string& path, int code) {
  return ErrorOf(Op::kCreate, path, code);
}

Error ChangedError(const std::string& path) {
  return Error{Op::kCreate, path, 0, kChangedMeanwhile, {}};
}

Error WriteError(int code) {
  return ErrorOf(Op::kWrite, {}, code);
}

namespace {

// The mode a temporary file is created with. For a new file, 0600 (the create mode is set once
// the bytes are in). In place of a file, the file's owner bits, and for group and others only
// what the owner, the group and others all had: the new file's group may not be the old
// file's yet, and its owner may be us rather than the old file's, so no one can read it who
// could not read the old file. Most pages (0644, 0755, 0600) so need no fchmod afterwards.
mode_t TempMode(const struct stat* old) {
  if (old == nullptr)
    return 0600;
  const mode_t owner = (old->st_mode >> 6) & 7, group = (old->st_mode >> 3) & 7;
  const mode_t all = owner & group & old->st_mode & 7;
  return (owner << 6) | (all << 3) | all;
}

// Fills the temporary file, starts its writing to disk and gives it the old file's attributes.
Status FillTemp(int fd, const SaveJob& job, std::string_view bytes, bool may_inherit_acl,
                SaveNotes& notes) {
  if (Status s = WriteAll(fd, bytes); !s)
    return s.error();
  // Only starts the writing, so that the writing of many files overlaps; FlushPrepared waits.
  if (job.options.sync && !bytes.empty())
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return WriteError(errno);
  notes.saved_as = StampOf(st);
  return job.old != nullptr ? CopyAttributes(fd, st, *job.old, job.model, notes.attributes_dropped,
                                             may_inherit_acl, job.model_has_none)
                            : SetCreateMode(fd, notes.attributes_dropped);
}

// Room for more temporary files: the kept copies put in place. Whether any was put in place
// (or removed) since `settled_before`.
bool SettleForRoom(KeptCopies* kept, std::uint64_t settled_before) {
  if (kept == nullptr)
    return false;
  (void)kept->SettleAll();
  return kept->settled() != settled_before;  // by this thread or another
}

}  // namespace

Result<PreparedSave> SaveSteps::Start(const std::string& path, const std::string& target,
                                      const SaveOptions& options) {
  if (options.at != nullptr)
    return StartPlaced(path, *options.at, options);
  Result<std::string> temp = UniqueSibling(target, "quillbrook");
  if (!temp)
    return CreateError(path, temp.error().code);
  PreparedSave save;
  save.path_ = path;
  save.target_ = target;
  save.temp_ = std::move(temp).value();
  save.temp_at_ = save.temp_;
  save.target_at_ = target;
  save.kept_ = options.kept;
  if (options.folders != nullptr) {
    // A folder that cannot be opened is worked in by path, as without the handles.
    if (std::shared_ptr<const Folder> folder = options.folders->Open(FolderOf(target))) {
      save.dir_ = folder->fd();
      save.folder_ = std::move(folder);
      save.temp_at_ = NameOf(save.temp_);
      save.target_at_ = NameOf(target);
    }
  }
  if (options.read_as != nullptr) {
    save.has_read_as_ = true;
    save.read_as_ = *options.read_as;
  }
  return save;
}

// Start, for a file at its place: everything by name in the place's folder.
Result<PreparedSave> SaveSteps::StartPlaced(const std::string& path, const Place& at,
                                            const SaveOptions& options) {
  Result<std::string> temp = UniqueSibling(at.name, "quillbrook");
  if (!temp)
    return CreateError(path, temp.error().code);
  PreparedSave save;
  save.path_ = path;
  save.target_ = Join(at.folder->path(), at.name);
  save.temp_at_ = NameOf(temp.value());
  save.temp_ = Join(at.folder->path(), save.temp_at_);
  save.target_at_ = at.name;
  save.folder_ = at.folder;
  save.dir_ = at.folder->fd();
  save.kept_ = options.kept;
  if (options.read_as != nullptr) {
    save.has_read_as_ = true;
    save.read_as_ = *options.read_as;
  }
  return save;
}

// Claims a slot for the temporary file, so that a signal removes it, and creates it. Out of
// slots or descriptors, the copies kept waiting for their files' flush are put in place, which
// frees theirs, and the file is made again.
Status SaveSteps::OpenTemp(PreparedSave& save, const SaveJob& job) {
  for (bool again = true;; again = false) {
    const std::uint64_t settled = save.kept_ != nullptr ? save.kept_->settled() : 0;
    if (!BeginCreatingTemp())  // the process is ending on a signal
      return CreateError(job.path, EINTR);
    save.pending_slot_ = AddPendingTemp(save.dir_, save.temp_at_);
    if (save.pending_slot_ < 0) {
      EndCreatingTemp();
      if (again && SettleForRoom(save.kept_, settled))
        continue;
      return CreateError(job.path, EMFILE);
    }
    save.fd_.Reset(::openat(save.dir_, save.temp_at_.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, TempMode(job.old)));
    EndCreatingTemp();
    if (save.fd_)
      return {};
    const int err = errno;
    // The slot is given back, but the folder kept: the file is made again in the same folder.
    DropPendingTemp(std::exchange(save.pending_slot_, -1));
    if (again && (err == EMFILE || err == ENFILE) && SettleForRoom(save.kept_, settled))
      continue;
    Release(save);
    return CreateError(job.path, err);
  }
}

Result<PreparedSave> SaveSteps::Prepare(const SaveJob& job, std::string_view bytes) {
  Result<PreparedSave> started = Start(job.path, job.target, job.options);
  if (!started)
    return started.error();
  PreparedSave save = std::move(started).value();
  if (Status opened = OpenTemp(save, job); !opened)
    return opened.error();
  if (Status s = FillTemp(save.fd_.get(), job, bytes, MayInheritAcl(save), save.notes_); !s) {
    Abandon(save);
    return s.error();
  }
  if (job.options.sync)
    save.flush_turn_ = TakeFlushTurn();
  return save;
}

// Whether a file created in the save's folder may have inherited an ACL from the folder.
bool SaveSteps::MayInheritAcl(const PreparedSave& save) {
  return save.folder_ == nullptr || save.folder_->default_acl() != Folder::DefaultAcl::kNone;
}

void SaveSteps::Release(PreparedSave& save) {
  save.fd_.Reset();
  DropPendingTemp(save.pending_slot_);
  save.pending_slot_ = -1;
  save.folder_.reset();
  save.dir_ = AT_FDCWD;
}

}  // namespace platform
