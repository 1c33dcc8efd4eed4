// The last steps of a save: the new file renamed over the file, unless another program changed
// the file since it was read; or removed, when the save is abandoned. And the folder flushed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "platform/FolderHandles.h"
#include "platform/KeptCopies.h"
#include "platform/PathText.h"
#include "platform/SaveSteps.h"
#include "platform/TestPause.h"

namespace platform {

namespace {

// The saves this process put in place (SavesCommitted). The process's, not a run's: any save
// may have put a file at a name another part of the process looked at. A plain atomic, with
// nothing to do at the end.
constinit std::atomic<std::uint64_t> g_commits{0};

}  // namespace

bool StillAsRead(int dir, const std::string& target, const FileStamp& read_as, int flags) {
  struct stat now;
  if (::fstatat(dir, target.c_str(), &now, flags) != 0)
    return false;
  return StampOf(now).SameVersionAs(read_as);
}

Result<SaveNotes> SaveSteps::Commit(PreparedSave& save) {
  if (save.pending_slot_ < 0)
    return CreateError(save.path_, EBADF);
  Status done;
  if (save.fd_.Close() != 0)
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

void SaveSteps::HoldCopy(PreparedSave& save, PreparedSave copy) {
  save.waiting_copy_ = std::make_unique<PreparedSave>(std::move(copy));
}

Status SaveSteps::PutWaitingCopy(PreparedSave& save) {
  const std::unique_ptr<PreparedSave> copy = std::move(save.waiting_copy_);
  return copy ? PutCopy(*copy) : Status();
}

Status SaveSteps::PutCopy(PreparedSave& copy) {
  const std::shared_ptr<const platform::Folder> folder = copy.folder_;
  Status done = Flush(copy);
  if (done) {
    if (Result<SaveNotes> put = Commit(copy); !put)
      done = put.error();
    else if (folder)
      folder->NoteCopyUnflushed();
  }
  Abandon(copy);  // nothing once committed
  return done;
}

void SaveSteps::Abandon(PreparedSave& save) {
  if (save.pending_slot_ < 0)
    return;
  ::unlinkat(save.dir_, save.temp_at_.c_str(), 0);
  Release(save);
}

PreparedSave::PreparedSave(PreparedSave&& other) noexcept {
  *this = std::move(other);
}

PreparedSave& PreparedSave::operator=(PreparedSave&& other) noexcept {
  if (this != &other) {
    platform::Abandon(*this);
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    folder_ = std::move(other.folder_);
    dir_ = std::exchange(other.dir_, AT_FDCWD);
    temp_at_ = std::move(other.temp_at_);
    target_at_ = std::move(other.target_at_);
    fd_ = std::move(other.fd_);
    pending_slot_ = std::exchange(other.pending_slot_, -1);
    kept_ = std::exchange(other.kept_, nullptr);
    waiting_copy_ = std::move(other.waiting_copy_);
    flush_turn_ = std::exchange(other.flush_turn_, 0);
    has_read_as_ = other.has_read_as_;
    read_as_ = other.read_as_;
    notes_ = other.notes_;
  }
  return *this;
}

PreparedSave::~PreparedSave() {
  platform::Abandon(*this);
}

std::string PreparedSave::Folder() const {
  return FolderOf(target_);
}

namespace {

// Puts the copy kept for the file in place, whether it waits in the run's kept copies or in the
// save itself.
Status PutCopyOf(PreparedSave& save) {
  if (KeptCopies* kept = SaveSteps::KeptOf(save))
    return kept->SettleCopyOf(SaveSteps::OpenFolderOf(save), SaveSteps::NameAt(save));
  return SaveSteps::PutWaitingCopy(save);
}

// Before the file is replaced: the copy kept for it is in place, and the folder flushed if a
// copy was put in place there since it was last flushed.
Status BeforeReplacing(PreparedSave& save) {
  const platform::Folder* folder = SaveSteps::OpenFolderOf(save);
  if (KeptCopies* kept = SaveSteps::KeptOf(save))
    return kept->BeforeReplacing(folder, SaveSteps::NameAt(save));
  if (Status put = SaveSteps::PutWaitingCopy(save); !put)
    return put;
  if (folder != nullptr && folder->TakeCopyUnflushed())
    SyncFolder(*folder);
  return {};
}

}  // namespace

Status FlushPrepared(PreparedSave& save) {
  if (Status flushed = SaveSteps::Flush(save); !flushed)
    return flushed;
  return PutCopyOf(save);
}

Result<SaveNotes> Commit(PreparedSave& save) {
  if (SaveSteps::Pending(save)) {
    if (Status copied = BeforeReplacing(save); !copied) {
      SaveSteps::Abandon(save);
      return copied.error();
    }
  }
  return SaveSteps::Commit(save);
}

void Abandon(PreparedSave& save) {
  if (!SaveSteps::Pending(save))
    return;
  // The copy kept for the file stays, as it would had it been put in place first.
  const bool waits_here = SaveSteps::KeptOf(save) == nullptr;
  (void)PutCopyOf(save);
  const platform::Folder* folder = SaveSteps::OpenFolderOf(save);
  if (waits_here && folder != nullptr && folder->TakeCopyUnflushed())
    SyncFolder(*folder);
  SaveSteps::Abandon(save);
}

std::uint64_t SavesCommitted() {
  return g_commits.load(std::memory_order_relaxed);
}

void SyncFolder(const Folder& folder) {
  if (folder.readable())
    ::fsync(folder.fd());
}

void SyncFolder(const std::string& folder, FolderHandles* folders) {
  if (folders != nullptr) {
    if (std::shared_ptr<const Folder> open = folders->Open(folder)) {
      SyncFolder(*open);
      return;
    }
  }
  if (Result<Folder> open = OpenFolderFollowingLinks(folder))
    ::fsync(open.value().fd());
}

}  // namespace platform
