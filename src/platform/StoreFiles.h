// The folders and files of a private store (the journals), each reached by its name in the
// folder above it, held open, following no symbolic link, and taken only when it is the user's
// own: owned by the user running this, writable by no one else, and, for a file, a regular
// file with no other name. What another user put or swapped there is refused, never followed.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/Fd.h"
#include "platform/Files.h"
#include "platform/Folder.h"
#include "platform/Result.h"

namespace platform {

inline constexpr const char* kNotOurOwn =
    "it must belong to the user running this, and no one else may write in it";
inline constexpr const char* kOtherNames = "it has other names (hard links) elsewhere";

// Refuses a path that passes a symbolic link owned by another user than this one or root (on the
// way or at its end, links in links' targets too): such a link may lead anywhere that user
// likes. Fails with Op::kOpen naming the link.
Status RefuseOthersLinks(const std::string& path);

// Opens the folder at `path` as the store: no symbolic link at its last name, the user's own.
// Fails with Op::kOpen naming `path`.
Result<Folder> OpenOwnFolder(const std::string& path);

// Opens the folder at the entry `name` of `dir`, no link followed, the user's own. Its identity
// is given in `id` when asked. Fails with Op::kOpen naming `shown`.
Result<Folder> OpenOwnFolderEntry(const Folder& dir, const std::string& name,
                                  const std::string& shown, FileId* id = nullptr);

// Reads the file at the entry `name` of `dir` whole, no link followed, when it is the user's own
// regular file with one name. Fails with Op::kOpen naming `shown` (ENOENT for a free name).
Result<std::string> ReadOwnFileEntry(const Folder& dir, const std::string& name,
                                     const std::string& shown);

// Opens the file at the entry `name` of `dir` for appending, made with `mode` when missing, no
// link followed, checked as ReadOwnFileEntry checks. Fails with Op::kCreate naming `shown`.
Result<Fd> AppendToOwnFileEntry(const Folder& dir, const std::string& name, mode_t mode,
                                const std::string& shown);

// Removes the folder at the entry `name` of `dir`, the user's own, and the files in it (no
// folder), each reached by the folder's descriptor. Fails with Op::kRemove naming `shown` or
// the file in it that could not be removed.
Status RemoveOwnFolderOfFiles(const Folder& dir, const std::string& name, const std::string& shown);

}  // namespace platform
