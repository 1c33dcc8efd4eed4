// The entries of a folder held open by its descriptor, each reached by its name there and
// never through a symbolic link at that name: their status, hard links, removal and renames,
// the folders made and opened there; and the folders of a private store, reached by path.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/Fd.h"
#include "platform/Files.h"
#include "platform/ReadFile.h"
#include "platform/Result.h"

namespace platform {

// The status of what sits at the entry `name` of the folder `dir` itself (a symbolic link's
// own). Fails with Op::kOpen naming `shown` (ENOENT when the name is free).
Result<FileStamp> EntryStamp(int dir, const std::string& name, const std::string& shown);

// Whether anything sits at the entry, a dangling symbolic link too.
bool EntryExists(int dir, const std::string& name);

// The status of what sits at the last name of `path` itself (a symbolic link's own). Fails
// with Op::kOpen naming `path`.
Result<FileStamp> NameStamp(const std::string& path);

// The kind of file a stamp's mode says.
FileKind KindOf(const FileStamp& stamp);

// Makes `to` in the folder `to_dir` a hard link to the entry `from` of `from_dir` (a symbolic
// link there is linked itself); an existing `to` is never replaced. Fails with Op::kCreate
// naming `shown`.
Status LinkEntry(int from_dir, const std::string& from, int to_dir, const std::string& to,
                 const std::string& shown);

// Removes the entry `name` (anything but a folder) of `dir`. Fails with Op::kRemove naming
// `shown`.
Status RemoveEntry(int dir, const std::string& name, const std::string& shown);

// Renames the entry `from` of `dir` to `to`, over whatever sits at `to`. Fails with
// Op::kRename naming `shown`.
Status RenameEntryOver(int dir, const std::string& from, const std::string& to,
                       const std::string& shown);

// Makes the folder `name` in `dir` with `mode`; a name already taken fails with EEXIST, unless
// `existing_is_fine`. Fails with Op::kCreate naming `shown`.
Status MakeFolderEntry(int dir, const std::string& name, mode_t mode, const std::string& shown,
                       bool existing_is_fine = false);

// Opens the folder at the entry `name` of `dir`, following no symbolic link there. Fails with
// Op::kOpen naming `shown`.
Result<Fd> OpenFolderEntry(int dir, const std::string& name, const std::string& shown);

// Opens the folder at `path`, following no symbolic link at its last name. Fails with
// Op::kOpen.
Result<Fd> OpenFolderNotLink(const std::string& path);

// Makes the folder at `path` and those missing above it, each with `mode`; what exists at a
// name on the way is taken as it is. Fails with Op::kCreate naming the folder not made.
Status MakeFolders(const std::string& path, mode_t mode);

// Removes the folder at `folder` (no symbolic link at its last name) and the files in it,
// which are files and links only. Fails with Op::kRemove naming the folder, or the file in it
// that could not be removed.
Status RemoveFolderOfFiles(const std::string& folder);

// The real path of the folder open as `fd`, as the system knows it; when it cannot tell, the
// canonical path of `shown`, where the folder was opened.
Result<std::string> PathOfOpenFolder(int fd, const std::string& shown);

// Creates the file `name` in `dir` for writing (never over an existing entry, nor through a
// symbolic link) with `mode`, for appending when `append`. Fails with Op::kCreate naming
// `shown`.
Result<Fd> CreateFileEntry(int dir, const std::string& name, mode_t mode, const std::string& shown,
                           bool append = false);

// Opens the file at `path` for appending, made with `mode` when missing; a symbolic link at
// its last name is not followed. Fails with Op::kCreate naming `path`.
Result<Fd> OpenForAppending(const std::string& path, mode_t mode);

}  // namespace platform
