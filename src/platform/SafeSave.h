// The safe save: a file's bytes are replaced without ever leaving it half written.
#pragma once

#include <string>
#include <string_view>

#include "platform/Result.h"

namespace platform {

struct SaveOptions {
  // Flush the new bytes and the folder to disk before the save returns. Turning it off is
  // only for measuring what the flush costs.
  bool sync = true;
};

// The bytes go to a new file in the same folder, which is flushed to disk, given the old
// file's owner, group and mode, and then renamed over it. A symbolic link is followed, so its
// target is written and the link stays. On failure the old file is untouched, the new one is
// removed, and the error is Op::kCreate (naming `path`) or Op::kWrite.
Status WriteFileSafely(const std::string& path, std::string_view bytes,
                       const SaveOptions& options = {});

}  // namespace platform
