#include "platform/SafeSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Attributes.h"
#include "platform/FolderHandles.h"
#include "platform/PathText.h"
#include "platform/Place.h"
#include "platform/TempFiles.h"
#include "platform/TestPause.h"

namespace platform {

namespace {

Error CreateError(const std::string& path, int code) {
  return ErrorOf(Op::kCreate, path, code);
}

Error ChangedError(const std::string& path) {
  return Error{Op::kCreate, path, 0, kChangedMeanwhile, {}};
}

Error WriteError(int code) {
  return ErrorOf(Op::kWrite, {}, code);
}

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

Status WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return WriteError(errno);
    }
    if (n == 0)
      return WriteError(ENOSPC);
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

// Whether the file at `target` is still the version that was read: another program may have
// saved, appended to, moved or removed it while we were writing. `flags` are fstatat's: a
// symbolic link at `target` is not followed unless they say so.
bool StillAsRead(int dir, const std::string& target, const FileStamp& read_as,
                 int flags = AT_SYMLINK_NOFOLLOW) {
  struct stat now;
  if (::fstatat(dir, target.c_str(), &now, flags) != 0)
    return false;
  return StampOf(now).SameVersionAs(read_as);
}

struct SaveJob {
  const std::string& path;    // as given, for messages
  const std::string& target;  // the file replaced
  const struct stat* old;     // null: a new file
  const SaveOptions& options;
  const std::string& model;  // the file whose access rights the new file takes
  // The model was read with no extended attributes (FileStamp::no_extended_attributes).
  bool model_has_none = false;
};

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

std::atomic<std::uint64_t> g_commits{0};  // SavesCommitted

// Saves written and waiting for their flush are numbered in the order their bytes were written,
// so that one flush of a file system (syncfs) is known to cover every save numbered up to the
// last one when it began.
std::atomic<std::uint64_t> g_flush_turns{0};
std::mutex g_flush_mutex;
std::map<dev_t, std::uint64_t> g_flushed_up_to;  // per file system, under g_flush_mutex

// Below this many saves waiting, each is flushed on its own (fdatasync): a flush of the whole
// file system also writes what other programs left to be written.
constexpr std::uint64_t kFlushTogether = 16;

// Whether a flush of the file system `dev` covered the save numbered `turn`, flushing it now
// for all the saves numbered so far when at least kFlushTogether of them wait from `turn` on.
bool FlushedWithFileSystem(int fd, dev_t dev, std::uint64_t turn) {
  std::lock_guard<std::mutex> lock(g_flush_mutex);
  std::uint64_t& done = g_flushed_up_to[dev];
  if (turn <= done)
    return true;
  const std::uint64_t last = g_flush_turns.load();
  if (last - turn + 1 < kFlushTogether || ::syncfs(fd) != 0)
    return false;
  done = last;
  return true;
}

// After a flush of its file system: whether writing the file's bytes failed (a failure is kept
// for each file that saw it, as fdatasync would report it).
Status CheckWritten(int fd) {
  if (::sync_file_range(
          fd, 0, 0,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
    return WriteError(errno);
  return {};
}

}  // namespace

// The steps of a save, which alone reach into a PreparedSave.
struct SaveSteps {
  static Result<PreparedSave> Start(const std::string& path, const std::string& target,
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
  static Result<PreparedSave> StartPlaced(const std::string& path, const Place& at,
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
    if (options.read_as != nullptr) {
      save.has_read_as_ = true;
      save.read_as_ = *options.read_as;
    }
    return save;
  }

  // Writes `bytes` to a temporary file beside the target, to be put in place by Commit.
  static Result<PreparedSave> Prepare(const SaveJob& job, std::string_view bytes) {
    Result<PreparedSave> started = Start(job.path, job.target, job.options);
    if (!started)
      return started.error();
    PreparedSave save = std::move(started).value();
    // Out of slots or descriptors, the copies kept waiting for their files' flush are put in
    // place, which frees theirs, and the file is made again.
    for (bool again = true;; again = false) {
      const std::uint64_t settled = CopiesSettled();
      if (!BeginCreatingTemp())  // the process is ending on a signal
        return CreateError(job.path, EINTR);
      save.pending_slot_ = AddPendingTemp(save.dir_, save.temp_at_);
      if (save.pending_slot_ < 0) {
        EndCreatingTemp();
        if (again && SettleForRoom(settled))
          continue;
        return CreateError(job.path, EMFILE);
      }
      save.fd_ = ::openat(save.dir_, save.temp_at_.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, TempMode(job.old));
      EndCreatingTemp();
      if (save.fd_ >= 0)
        break;
      const int err = errno;
      Release(save);
      if (again && (err == EMFILE || err == ENFILE) && SettleForRoom(settled))
        continue;
      return CreateError(job.path, err);
    }
    if (Status s = FillTemp(save.fd_, job, bytes, MayInheritAcl(save), save.notes_); !s) {
      Abandon(save);
      return s.error();
    }
    if (job.options.sync)
      save.flush_turn_ = g_flush_turns.fetch_add(1) + 1;
    return save;
  }

  // Whether a file created in the save's folder may have inherited an ACL from the folder.
  static bool MayInheritAcl(const PreparedSave& save) {
    return save.folder_ == nullptr || save.folder_->default_acl() != Folder::DefaultAcl::kNone;
  }

  static void Release(PreparedSave& save) {
    if (save.fd_ >= 0)
      ::close(save.fd_);
    save.fd_ = -1;
    DropPendingTemp(save.pending_slot_);
    save.pending_slot_ = -1;
    save.folder_.reset();
    save.dir_ = AT_FDCWD;
  }

  static Status Flush(PreparedSave& save) {
    if (save.fd_ < 0)
      return {};
    if (save.flush_turn_ != 0 &&
        FlushedWithFileSystem(save.fd_, save.notes_.saved_as.dev, save.flush_turn_))
      return CheckWritten(save.fd_);
    if (::fdatasync(save.fd_) != 0)
      return WriteError(errno);
    return {};
  }

  // The folder and the name of the file a save replaces, which a copy kept for it waits under.
  static const platform::Folder* OpenFolderOf(const PreparedSave& save) {
    return save.folder_.get();
  }
  static const std::string& NameAt(const PreparedSave& save) { return save.target_at_; }
  static bool Pending(const PreparedSave& save) { return save.pending_slot_ >= 0; }

  // Room for more temporary files: the kept copies put in place. Whether any was put in place
  // (or removed) since CopiesSettled() gave `settled_before`.
  static bool SettleForRoom(std::uint64_t settled_before);
  static std::uint64_t CopiesSettled();

  static Result<SaveNotes> Commit(PreparedSave& save) {
    if (save.pending_slot_ < 0)
      return CreateError(save.path_, EBADF);
    Status done;
    if (::close(std::exchange(save.fd_, -1)) != 0)
      done = WriteError(errno);
    else if (PauseAt(PausePoint::kBeforeCommit, save.path_);
             save.has_read_as_ && !StillAsRead(save.dir_, save.target_at_, save.read_as_))
      done = ChangedError(save.path_);
    else if (::renameat(save.dir_, save.temp_at_.c_str(), save.dir_, save.target_at_.c_str()) != 0)
      done = CreateError(save.path_, errno);
    else
      g_commits.fetch_add(1, std::memory_order_relaxed);
    if (!done) {
      Abandon(save);
      return done.error();
    }
    Release(save);
    return save.notes_;
  }

  static void Abandon(PreparedSave& save) {
    if (save.pending_slot_ < 0)
      return;
    ::unlinkat(save.dir_, save.temp_at_.c_str(), 0);
    Release(save);
  }
};

namespace {

// The copies (backups) kept with `at` and `sync` that wait for their file's flush: each is
// written, its bytes on their way to disk, under its temporary name. Once flushed it is put in
// place and its folder noted, to be flushed before its file is replaced.
struct HeldCopy {
  const Folder* folder;  // the folder of the file and of the copy
  std::string file;      // the name of the file it is a copy of
  std::string name;      // its own name
  PreparedSave copy;
};

class KeptCopies {
 public:
  // At the end of the process, a copy whose file was never saved is still put in place.
  ~KeptCopies() { (void)SettleAll(); }

  void Hold(const Folder* folder, const std::string& file, const std::string& name,
            PreparedSave copy) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto at = Find(folder, file); at != held_.end())
      (void)SettleLocked(at);
    held_.push_back({folder, file, name, std::move(copy)});
    any_.store(true);
  }

  // Puts the copy kept for `file` in `folder` in place, if there is one.
  Status SettleCopyOf(const Folder* folder, const std::string& file) {
    if (!any_.load())
      return {};
    std::lock_guard<std::mutex> lock(mutex_);
    auto at = Find(folder, file);
    return at == held_.end() ? Status() : SettleLocked(at);
  }

  // Before `file` in `folder` is replaced: its copy is in place and that folder flushed.
  Status BeforeReplacing(const Folder* folder, const std::string& file) {
    if (!any_.load() || folder == nullptr)
      return {};
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto at = Find(folder, file); at != held_.end()) {
      if (Status s = SettleLocked(at); !s)
        return s;
    }
    for (auto it = unsynced_.begin(); it != unsynced_.end(); ++it) {
      if (it->get() == folder) {
        SyncFolder(**it);
        unsynced_.erase(it);
        break;
      }
    }
    any_.store(!held_.empty() || !unsynced_.empty());
    return {};
  }

  // Whether a copy waits to be put at `name` in `folder` (or in a folder of the same path).
  bool Waits(const Folder& folder, const std::string& name) {
    if (!any_.load())
      return false;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const HeldCopy& h : held_) {
      if (h.name == name && (h.folder == &folder || h.folder->path() == folder.path()))
        return true;
    }
    return false;
  }

  // Whether a copy waits to be put at a name that is `name` but for ASCII letter case.
  bool WaitsNamed(std::string_view name) {
    if (!any_.load())
      return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    for (const HeldCopy& h : held_) {
      if (std::equal(h.name.begin(), h.name.end(), name.begin(), name.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }))
        return true;
    }
    return false;
  }

  // Every copy waiting put in place, and their folders flushed. Returns the first failure.
  Status SettleAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    Status first;
    while (!held_.empty()) {
      Status s = SettleLocked(held_.begin());
      if (!s && first)
        first = s;
    }
    for (const std::shared_ptr<const Folder>& folder : unsynced_)
      SyncFolder(*folder);
    unsynced_.clear();
    any_.store(false);
    return first;
  }

 private:
  std::vector<HeldCopy>::iterator Find(const Folder* folder, const std::string& file) {
    return std::find_if(held_.begin(), held_.end(),
                        [&](const HeldCopy& h) { return h.folder == folder && h.file == file; });
  }

  // Flushes the copy and puts it in place (its folder noted), or removes it on failure.
  Status SettleLocked(std::vector<HeldCopy>::iterator at) {
    PreparedSave copy = std::move(at->copy);
    held_.erase(at);
    std::shared_ptr<const Folder> folder = copy.OpenFolder();
    Status done = SaveSteps::Flush(copy);
    if (done) {
      Result<SaveNotes> put = SaveSteps::Commit(copy);
      if (!put)
        done = put.error();
      else if (folder && std::find(unsynced_.begin(), unsynced_.end(), folder) == unsynced_.end())
        unsynced_.push_back(std::move(folder));
    }
    SaveSteps::Abandon(copy);  // nothing once committed
    settled_.fetch_add(1);
    any_.store(!held_.empty() || !unsynced_.empty());
    return done;
  }

  std::mutex mutex_;
  std::vector<HeldCopy> held_;
  std::vector<std::shared_ptr<const Folder>> unsynced_;  // a copy was put in place in each
  std::atomic<bool> any_{false};

 public:
  std::atomic<std::uint64_t> settled_{0};  // copies put in place or removed, ever
};

KeptCopies& Kept() {
  static KeptCopies kept;
  return kept;
}

}  // namespace

bool SaveSteps::SettleForRoom(std::uint64_t settled_before) {
  (void)Kept().SettleAll();
  return Kept().settled_.load() != settled_before;  // by this thread or another
}

std::uint64_t SaveSteps::CopiesSettled() {
  return Kept().settled_.load();
}

namespace {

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

}  // namespace

namespace {

// A read stamp as the status of the file it was taken from.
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

// What sits at the place's name now, no link followed: `old` receives a regular file's status,
// and `existed` says whether there is one. Anything else at the name is refused.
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

// The backup step for a file at its place: the copy is written in the same folder, modelled on
// the file's status as read (or as it is now, without a read stamp).
Status KeepOldCopyPlaced(const std::string& path, const SaveOptions& options) {
  const Place& at = *options.at;
  struct stat model;
  if (options.read_as != nullptr) {
    if (!StillAsRead(at.folder->fd(), at.name, *options.read_as))
      return ChangedError(path);
    model = StatusOf(*options.read_as);
  } else {
    bool existed = false;
    if (Status s = PlacedOld(path, at, model, existed); !s)
      return s.error();
    if (!existed)
      return ErrorOf(Op::kOpen, path, ENOENT);
  }
  const Place backup = at.Sibling(NameOf(*options.keep_old_as));
  struct stat there;
  if (::fstatat(at.folder->fd(), backup.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(there.st_mode))
    return CreateError(backup.path, EISDIR);
  SaveOptions copy = options;
  copy.keep_old_as = nullptr;
  copy.old_bytes = {};
  copy.read_as = nullptr;
  copy.at = &backup;
  const std::string from = PathThroughFolder(at);
  const bool has_none = options.read_as != nullptr && options.read_as->no_extended_attributes;
  Result<PreparedSave> save = SaveSteps::Prepare(
      {backup.path, backup.name, &model, copy, from, has_none}, options.old_bytes);
  if (!save)
    return save.error();
  if (options.sync) {
    // Flushed with the file's own new file, and put in place then (FlushPrepared).
    Kept().Hold(at.folder.get(), at.name, backup.name, std::move(save).value());
    return {};
  }
  Result<SaveNotes> kept = Commit(save.value());
  if (!kept)
    return kept.error();
  return {};
}

Result<PreparedSave> PreparePlaced(const std::string& path, std::string_view bytes,
                                   const SaveOptions& options) {
  const Place& at = *options.at;
  if (options.keep_old_as != nullptr) {
    if (Status kept = KeepOldCopyPlaced(path, options); !kept)
      return kept.error();
  }
  struct stat old;
  bool existed = true;
  if (options.read_as != nullptr)
    old = StatusOf(*options.read_as);  // any change since is seen by the commit
  else if (Status s = PlacedOld(path, at, old, existed); !s)
    return s.error();
  const bool has_none = options.read_as != nullptr && options.read_as->no_extended_attributes;
  Result<PreparedSave> save = SaveSteps::Prepare(
      {path, at.name, existed ? &old : nullptr, options, PathThroughFolder(at), has_none}, bytes);
  if (!save)  // the copy kept for the file stays, as it would had it been put in place first
    (void)Kept().SettleCopyOf(at.folder.get(), at.name);
  return save;
}

}  // namespace

Status KeepOldCopy(const std::string& path, const SaveOptions& options) {
  if (options.at != nullptr)
    return KeepOldCopyPlaced(path, options);
  // The file the path leads to, as the read followed it.
  if (options.read_as != nullptr && !StillAsRead(AT_FDCWD, path, *options.read_as, 0))
    return ChangedError(path);
  // Written like a page, and given the page's access rights: a file or link that another
  // user planted at the copy's name is replaced, never written through.
  SaveOptions copy = options;
  copy.keep_old_as = nullptr;
  copy.old_bytes = {};
  copy.read_as = nullptr;
  copy.copy_of = &path;
  Result<SaveNotes> kept = WriteFileSafely(*options.keep_old_as, options.old_bytes, copy);
  if (!kept)
    return kept.error();
  return {};
}

namespace {

Result<PreparedSave> WriteCopySafely(const std::string& path, std::string_view bytes,
                                     const SaveOptions& options) {
  struct stat model;
  if (Status s = CopyModel(path, *options.copy_of, model); !s)
    return s.error();
  return SaveSteps::Prepare({path, path, &model, options, *options.copy_of}, bytes);
}

}  // namespace

PreparedSave::PreparedSave(PreparedSave&& other) noexcept {
  *this = std::move(other);
}

PreparedSave& PreparedSave::operator=(PreparedSave&& other) noexcept {
  if (this != &other) {
    Abandon(*this);
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    folder_ = std::move(other.folder_);
    dir_ = std::exchange(other.dir_, AT_FDCWD);
    temp_at_ = std::move(other.temp_at_);
    target_at_ = std::move(other.target_at_);
    fd_ = std::exchange(other.fd_, -1);
    pending_slot_ = std::exchange(other.pending_slot_, -1);
    flush_turn_ = std::exchange(other.flush_turn_, 0);
    has_read_as_ = other.has_read_as_;
    read_as_ = other.read_as_;
    notes_ = other.notes_;
  }
  return *this;
}

PreparedSave::~PreparedSave() {
  Abandon(*this);
}

std::string PreparedSave::Folder() const {
  return FolderOf(target_);
}

void SyncFolder(const Folder& folder) {
  if (folder.readable())
    ::fsync(folder.fd());
}

void SyncFolder(const std::string& folder, FolderHandles* folders) {
  if (folders != nullptr) {
    if (std::shared_ptr<const Folder> open = folders->Open(folder)) {
      if (open->readable())
        ::fsync(open->fd());
      return;
    }
  }
  if (Result<Folder> open = OpenFolderFollowingLinks(folder))
    ::fsync(open.value().fd());
}

Status FlushPrepared(PreparedSave& save) {
  if (Status flushed = SaveSteps::Flush(save); !flushed)
    return flushed;
  return Kept().SettleCopyOf(SaveSteps::OpenFolderOf(save), SaveSteps::NameAt(save));
}

Result<SaveNotes> Commit(PreparedSave& save) {
  if (SaveSteps::Pending(save)) {
    if (Status kept =
            Kept().BeforeReplacing(SaveSteps::OpenFolderOf(save), SaveSteps::NameAt(save));
        !kept) {
      SaveSteps::Abandon(save);
      return kept.error();
    }
  }
  return SaveSteps::Commit(save);
}

void Abandon(PreparedSave& save) {
  if (!SaveSteps::Pending(save))
    return;
  // The copy kept for the file stays, as it would had it been put in place first.
  (void)Kept().SettleCopyOf(SaveSteps::OpenFolderOf(save), SaveSteps::NameAt(save));
  SaveSteps::Abandon(save);
}

std::uint64_t SavesCommitted() {
  return g_commits.load(std::memory_order_relaxed);
}

Status SettleKeptCopies() {
  return Kept().SettleAll();
}

void SettleKeptCopiesNamed(std::string_view name) {
  if (Kept().WaitsNamed(name))
    (void)Kept().SettleAll();
}

void SettleKeptCopyAt(const Folder& folder, const std::string& name) {
  if (Kept().Waits(folder, name))
    (void)Kept().SettleAll();
}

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
  // A page that was read and is gone now was moved or removed by someone else: it is not
  // recreated (with the umask's mode, which could make a secret page readable).
  if (!existed && options.read_as != nullptr)
    return ChangedError(path);

  return SaveSteps::Prepare(
      {path, target.value(), existed ? &old : nullptr, options, target.value()}, bytes);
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
