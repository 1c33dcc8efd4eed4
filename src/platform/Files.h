// What sits at a path, asked with or without following symbolic links; the identity of files,
// and the set of files a run has seen; removing a file; writing an open file whole; a path's
// canonical form.
#pragma once

#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/ReadFile.h"
#include "platform/Result.h"

namespace platform {

// A file's identity: its device and inode.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  friend auto operator<=>(const FileId&, const FileId&) = default;
};

inline FileId IdOf(const FileStamp& stamp) {
  return {stamp.dev, stamp.ino};
}

// The files a run has seen, so that a file reached twice (named twice, in two letter cases, or
// through a link) is worked on once. A file is known by its identity and, where a stamp gives
// it, by its version (size and modification time): an inode freed by a file that was replaced
// is soon given to another, so one identity may stand for several files in a run, each a
// version of its own. The change time is left out, as the run's own rename of a saved file
// changes it. Not locked: one thread uses it.
class FileIdSet {
 public:
  // Adds the file as `stamp` saw it; true when that version of it was not in the set yet (nor
  // the file by its identity alone).
  bool Insert(const FileStamp& stamp);
  // Adds the file by its identity alone: any version of it is the same file.
  bool Insert(FileId id);
  // Adds the file that `path` leads to (symbolic links followed), as Insert(stamp); true when it
  // was not in the set yet, or when the path cannot be looked up.
  bool InsertFileAt(const std::string& path);
  // Forgets the file, every version of it.
  void Erase(FileId id);
  // Forgets the version of the file that `stamp` saw.
  void Erase(const FileStamp& stamp) {
    versions_.erase({stamp.dev, stamp.ino, stamp.size, stamp.mtime.tv_sec, stamp.mtime.tv_nsec});
  }
  bool Contains(FileId id) const;
  // Whether Insert(stamp) would find the file there already (that version, or any).
  bool Holds(const FileStamp& stamp) const;
  size_t size() const { return versions_.size() + any_version_.size(); }

 private:
  // A file's identity and version: device, inode, size, and modification time.
  using Version = std::tuple<dev_t, ino_t, off_t, time_t, long>;
  std::set<Version> versions_;
  std::set<FileId> any_version_;
};

enum class FileKind : std::uint8_t { kFile, kFolder, kLink, kOther };

// A file's kind and identity.
struct FileInfo {
  FileKind kind = FileKind::kOther;
  FileId id;
};

// What sits at `path` itself: a symbolic link is not followed (lstat). Nothing when nothing is
// there, or it cannot be asked.
std::optional<FileInfo> InfoOfName(const std::string& path);

// What `path` leads to, symbolic links followed (stat). Nothing when it leads nowhere (a
// dangling link), or it cannot be asked.
std::optional<FileInfo> InfoOfTarget(const std::string& path);

// Whether a folder sits at `path` itself, no link followed.
bool IsFolderNotLink(const std::string& path);

// Whether a regular file sits at `path` itself, no link followed.
bool IsRegularFileNotLink(const std::string& path);

// Whether `path` leads to a folder, following symbolic links.
bool LeadsToFolder(const std::string& path);

// Removes the file at `path` (a symbolic link itself, not what it names). Fails with
// Op::kRemove.
Status RemoveFile(const std::string& path);

// Writes the whole of `bytes` to the open file `fd`, again after an interrupted or short write.
// Fails with Op::kWrite (naming no file) and the errno; a write that takes no byte is ENOSPC.
// `written`, when given, is set to how many bytes went in, on failure too.
Status WriteAll(int fd, std::string_view bytes, size_t* written = nullptr);

// The absolute path that `path` leads to, with no symbolic link, "." or ".." in it
// (realpath). Fails with Op::kOpen.
Result<std::string> CanonicalPath(const std::string& path);

}  // namespace platform
