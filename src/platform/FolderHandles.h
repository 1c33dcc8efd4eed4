// The folders a run saves into, each opened once rather than once per page: the new files are
// made, renamed and flushed relative to the open folder. Passed in explicitly (SaveOptions).
// A folder once opened stays what it is: a folder that is moved, or replaced by a symbolic link,
// later in the run is not followed; the saves still go to the folder that was opened, whose name
// the commit then finds changed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/Folder.h"

namespace platform {

// The open folders, by the path they were opened at. Safe to share between threads. At most
// `max_open` are kept; the least recently used one is closed beyond that (once no save that is
// in progress holds it), so that a run over many folders stays far from the limit of open
// files: a batch's saves each hold their folder, so a batch of n pages holds at most n + max_open
// folders open.
class FolderHandles {
 public:
  static constexpr size_t kDefaultMaxOpen = 16;
  explicit FolderHandles(size_t max_open = kDefaultMaxOpen) : max_open_(max_open ? max_open : 1) {}
  FolderHandles(const FolderHandles&) = delete;
  FolderHandles& operator=(const FolderHandles&) = delete;

  // The folder at `folder` ("" or "." for the current one), opened by OpenFolderToSaveIn at
  // its first use. Null, with errno set, when it cannot be opened: the caller then works with
  // the path.
  std::shared_ptr<const Folder> Open(const std::string& folder);
  // The folder when it is open now, else null.
  std::shared_ptr<const Folder> Find(const std::string& folder);
  // How many times a folder was opened.
  long opens() const;

 private:
  struct Entry {
    std::shared_ptr<const Folder> handle;
    std::uint64_t last_use = 0;
  };
  mutable std::mutex mutex_;  // guards everything below
  std::unordered_map<std::string, Entry> open_;
  std::uint64_t clock_ = 0;
  long opens_ = 0;
  size_t max_open_;
};

}  // namespace platform
