// The file system services that the program needs, as the original platform provided them:
// whole-file reads, file writes, names that match regardless of letter case, and a rename
// that fails rather than replace an existing file.
#pragma once

#include <string>
#include <string_view>

namespace vcl {

// Reads the whole file. Anything that is not a regular file (a folder, a FIFO, a device) is
// refused at once, without blocking. Raises EFOpenError "Cannot open file <path>".
std::string ReadFileBytes(const std::string& path);

// Replaces the file's bytes without ever leaving it half written: the bytes go to a new file
// in the same folder, which is flushed to disk, given the old file's owner, group and mode, and
// then renamed over it. A symbolic link is followed, so its target is written and the link
// stays. On failure the old file is untouched, the new one is removed, and EFCreateError
// "Cannot create file <path>" or EWriteError "Stream write error" is raised.
void WriteFileSafely(const std::string& path, std::string_view bytes);

// Whether WriteFileSafely flushes each file to disk before the rename (on by default). Turning
// it off is only for measuring what the flush costs.
void SetSyncOnSave(bool sync);

// Finds the file that a case-insensitive file system would open for `listed`, whose ASCII
// lowercase form is `lowered`: `listed` itself when it exists, else `lowered`, else `lowered`
// resolved folder by folder, each name taken exactly when it exists and otherwise as the one
// entry of its folder that matches regardless of ASCII case. Raises EFOpenError naming
// `lowered` when nothing matches, or when several entries match (they are named too).
std::string ResolveCaseInsensitive(const std::string& listed, const std::string& lowered);

// Renames `from` to `to` unless `to` names another existing file, which is never replaced.
// When `to` is the same file under another letter case (a case-insensitive file system), the
// rename goes through a unique temporary name. Returns 0 or the errno of the failure.
int MoveFileNoReplace(const std::string& from, const std::string& to);

// Whether two paths name one file: the same inode, or two spellings of one name in the same
// folder on a file system that ignores letter case, which lists only one of them.
bool SameFile(const std::string& a, const std::string& b);

// The number of hard links to the file, or 0 when it cannot be examined.
unsigned long HardLinkCount(const std::string& path);

// Makes a file-size limit fail the write (EFBIG) instead of killing the process.
void IgnoreFileSizeSignal();

// On SIGINT, SIGTERM or SIGHUP, removes the temporary file of a save in progress before the
// process ends the way the signal would have ended it.
void RemoveTemporaryFileOnSignal();

}  // namespace vcl
