// Paths matched regardless of ASCII letter case, as the case-insensitive file system the
// site was made on matched them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/Folder.h"
#include "platform/ReadFile.h"
#include "platform/Result.h"

namespace platform {

// Finds the file that a case-insensitive file system would open for `listed`, whose ASCII
// lowercase form is `lowered`: `listed` itself when it exists, else `lowered`, else `lowered`
// resolved folder by folder, each name taken exactly when it exists and otherwise as the one
// entry of its folder that matches regardless of ASCII case. Fails with Op::kOpen naming
// `lowered` when nothing matches, or when several entries match (they are named too).
class FolderListings;
Result<std::string> ResolveCaseInsensitive(const std::string& listed, const std::string& lowered,
                                           FolderListings* listings = nullptr);

// Reads the file that ResolveCaseInsensitive finds for `listed`, as ReadFileInto reads it, with
// no separate look-up where `listed` or `lowered` opens as it is (one open and one fstat for
// such a page). `opened` receives the path found, and stays empty when none is: the failure is
// then ResolveCaseInsensitive's (naming `lowered`), else ReadFileInto's (naming `opened`).
Status ReadCaseInsensitive(const std::string& listed, const std::string& lowered,
                           FolderListings* listings, std::string& opened, std::string& bytes,
                           FileStamp* stamp = nullptr);

// The names in `folder` whose ASCII lowercase form is `lowered`, in byte order.
std::vector<std::string> EntriesMatching(const std::string& folder, const std::string& lowered);

// The folders a run has listed, each read once and known by its device and inode, so that
// resolving every name of a large folder costs one read of it rather than one per name.
// Safe to share between threads.
class FolderListings {
 public:
  // As EntriesMatching, from the folder's listing when it has been read before.
  std::vector<std::string> Matching(const std::string& folder, const std::string& lowered);
  // The same for a folder held open.
  std::vector<std::string> Matching(const Folder& folder, const std::string& lowered);
  // Drops the listings read so far: the next look-up in a folder reads it as it is now.
  void Forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    folders_.clear();
  }
  // How many times a folder was read.
  long reads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
  }

 private:
  // The names matching `lowered` in the folder whose status is `folder`, from its listing, read
  // by `list` the first time.
  std::vector<std::string> MatchingIn(const struct stat& folder, const std::string& lowered,
                                      const std::function<Result<FolderListing>()>& list);

  mutable std::mutex mutex_;  // guards both below
  std::map<std::pair<dev_t, ino_t>, FolderListing> folders_;
  long reads_ = 0;
};

}  // namespace platform
