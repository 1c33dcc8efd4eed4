#include "platform/FolderHandles.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// What a new file in the open folder `fd` may inherit: nothing when the folder has no default
// ACL (or its file system holds none); anything else, an error included, is left to be asked
// of each new file.
FolderHandle::DefaultAcl DefaultAclOf(int fd) {
  if (::fgetxattr(fd, "system.posix_acl_default", nullptr, 0) >= 0)
    return FolderHandle::DefaultAcl::kMaybe;
  const int err = errno;
  if (err == ENODATA || err == ENOTSUP || err == EOPNOTSUPP)
    return FolderHandle::DefaultAcl::kNone;
  return FolderHandle::DefaultAcl::kMaybe;
}

std::shared_ptr<FolderHandle> OpenFolder(const std::string& folder) {
  const char* path = folder.empty() ? "." : folder.c_str();
  auto handle = std::make_shared<FolderHandle>();
  handle->fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  handle->can_flush = handle->fd >= 0;
  if (handle->fd < 0 && errno == EACCES) {
    // A folder we may write in but not list (mode 0300) is still worked in by its handle; it
    // cannot be flushed, as it could not be before.
    handle->fd = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (handle->fd < 0)
    return nullptr;
  handle->default_acl =
      handle->can_flush ? DefaultAclOf(handle->fd) : FolderHandle::DefaultAcl::kMaybe;
  return handle;
}

}  // namespace

FolderHandle::~FolderHandle() {
  if (fd >= 0)
    ::close(fd);
}

std::shared_ptr<const FolderHandle> FolderHandles::Open(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = open_.find(folder); it != open_.end()) {
    it->second.last_use = ++clock_;
    return it->second.handle;
  }
  std::shared_ptr<const FolderHandle> handle = OpenFolder(folder);
  if (!handle)
    return nullptr;
  ++opens_;
  if (open_.size() >= max_open_) {
    // The least recently used one goes; a save that holds it keeps it open until it is done.
    auto oldest = open_.begin();
    for (auto it = open_.begin(); it != open_.end(); ++it) {
      if (it->second.last_use < oldest->second.last_use)
        oldest = it;
    }
    open_.erase(oldest);
  }
  open_[folder] = Entry{handle, ++clock_};
  return handle;
}

std::shared_ptr<const FolderHandle> FolderHandles::Find(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = open_.find(folder);
  return it == open_.end() ? nullptr : it->second.handle;
}

long FolderHandles::opens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opens_;
}

}  // namespace platform
