// Renames that never replace another file, inside a folder held open (Folder.h); and the
// identity of files.
#pragma once

#include <string>

#include "platform/Folder.h"
#include "platform/Result.h"

namespace platform {

// Renames the entry `from` of the folder to `to`, unless `to` names another existing file,
// which is never replaced. When `to` is the same file under another letter case (a
// case-insensitive file system), the rename goes through a unique temporary name. Fails with
// Op::kRename naming the old path, the error's code being the errno of the failure.
Status RenameInFolder(const Folder& folder, const std::string& from, const std::string& to);

// The same for two paths in one folder, which is opened following links.
Status MoveFileNoReplace(const std::string& from, const std::string& to);

// The text of the symbolic link `name` in the folder, as written. Fails with Op::kOpen.
Result<std::string> ReadLinkAt(const Folder& folder, const std::string& name);

// Points the symbolic link `name` of the folder at `new_text`, provided it still holds
// `old_text`. The new link is made under a unique hidden name beside the old one, given the
// old link's owner and group, and renamed over it, so that the name always holds one link or
// the other. On a failure the old link stays and the new one is removed (a signal on the way
// removes it too). Fails with Op::kRelink naming the link.
Status ReplaceLink(const Folder& folder, const std::string& name, const std::string& old_text,
                   const std::string& new_text);

// Whether two paths name one file: the same inode, or two spellings of one name in the same
// folder on a file system that ignores letter case, which lists only one of them.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace platform
