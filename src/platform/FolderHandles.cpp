/*
 * Keeps a bounded cache of open folders, ordered by a counter that Open advances at each success.
 * The lock is held across the opening itself, so two threads asking for one path open it once.
 */
#include "platform/FolderHandles.h"

#include <cerrno>
#include <utility>

namespace platform {

std::shared_ptr<const Folder> FolderHandles::Open(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = open_.find(folder); it != open_.end()) {
    it->second.last_use = ++clock_;
    return it->second.handle;
  }
  Result<Folder> opened = OpenFolderToSaveIn(folder);
  if (!opened) {
    errno = opened.error().code;
    return nullptr;
  }
  auto handle = std::make_shared<const Folder>(std::move(opened).value());
  ++opens_;
  // Reached only after a successful open, so a failure evicts nothing. With a limit of 2, opening
  // a, b, a, then c drops b (last use 2, against 3 for a).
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

std::shared_ptr<const Folder> FolderHandles::Find(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = open_.find(folder);
  // The last use is left unchanged, so finding a folder does not delay its eviction.
  return it == open_.end() ? nullptr : it->second.handle;
}

long FolderHandles::opens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opens_;
}

}  // namespace platform
