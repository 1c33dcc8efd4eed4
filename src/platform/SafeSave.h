// The safe save: a file's bytes are replaced without ever leaving it half written, and
// without losing another program's change to it.
#pragma once

#include <string>
#include <string_view>

#include "platform/ReadFile.h"
#include "platform/Result.h"

namespace platform {

struct SaveOptions {
  // Flush the new bytes and the folder to disk before the save returns. Turning it off is
  // only for measuring what the flush costs, and for scratch copies.
  bool sync = true;
  // The version of the file that was read. When set, the save never creates the file, and
  // fails, leaving the file as it is, if the file is gone or has changed since.
  const FileStamp* read_as = nullptr;
  // A copy kept beside another file (a backup): the new file takes owner, group, mode, ACL
  // and attributes from `copy_of`, never from whatever sits at `path`, and a symbolic link or
  // file at `path` is replaced, not followed.
  const std::string* copy_of = nullptr;
};

// What a save could not keep, on a file system that cannot hold it (FAT has no owner, mode
// or ACL of its own).
struct SaveNotes {
  bool attributes_dropped = false;
  FileStamp saved_as;  // the new file, which now has the name
};

// The bytes go to a new file in the same folder, which is flushed to disk, given the old
// file's owner, group, mode, ACL and extended attributes (user.* and security.selinux), and
// then renamed over it. A symbolic link is followed, so its target is written and the link
// stays. On failure the old file is untouched, the new one is removed, and the error is
// Op::kCreate (naming `path`) or Op::kWrite.
Result<SaveNotes> WriteFileSafely(const std::string& path, std::string_view bytes,
                                  const SaveOptions& options = {});

// The reason a save gives when the file changed under it.
inline constexpr const char* kChangedMeanwhile = "changed by another program while being rewritten";

}  // namespace platform
