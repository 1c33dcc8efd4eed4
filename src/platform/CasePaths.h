// Paths matched regardless of ASCII letter case, as the case-insensitive file system the
// site was made on matched them.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

// The names in `folder` whose ASCII lowercase form is `lowered`.
std::vector<std::string> EntriesMatching(const std::string& folder, const std::string& lowered);

// The folders a run has listed, each read once and known by its device and inode, so that
// resolving every name of a large folder costs one read of it rather than one per name.
class FolderListings {
 public:
  // As EntriesMatching, from the folder's listing when it has been read before.
  std::vector<std::string> Matching(const std::string& folder, const std::string& lowered);
  // How many times a folder was read.
  long reads() const { return reads_; }

 private:
  // Each folder's names by their lowercase form.
  using Listing = std::unordered_map<std::string, std::vector<std::string>>;
  std::map<std::pair<dev_t, ino_t>, Listing> folders_;
  long reads_ = 0;
};

}  // namespace platform
