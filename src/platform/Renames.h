// Renames that never replace another file, and the identity of files.
#pragma once

#include <string>

#include "platform/Result.h"

namespace platform {

// Renames `from` to `to` unless `to` names another existing file, which is never replaced.
// When `to` is the same file under another letter case (a case-insensitive file system), the
// rename goes through a unique temporary name. Fails with Op::kRename naming `from`, the
// error's code being the errno of the failure.
Status MoveFileNoReplace(const std::string& from, const std::string& to);

// Whether two paths name one file: the same inode, or two spellings of one name in the same
// folder on a file system that ignores letter case, which lists only one of them.
bool SameFile(const std::string& a, const std::string& b);

// The number of hard links to the file, or 0 when it cannot be examined.
unsigned long HardLinkCount(const std::string& path);

}  // namespace platform
