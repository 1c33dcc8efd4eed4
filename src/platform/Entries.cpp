/*
 * Wraps the POSIX calls on folder entries so that a failure comes back as an error value with the
 * operation, a path to show and errno. Calls given a folder descriptor and a name look the name up
 * in that open folder, so a change to the folder's own path meanwhile does not redirect them;
 * their `shown` serves only the message. The calls given a path resolve it anew each time.
 */
#include "platform/Entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/Folder.h"
#include "platform/PathText.h"

namespace platform {

namespace {

// O_NOFOLLOW covers the last name only: links in earlier parts of a path are still followed.
constexpr int kFolderNotLink = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Status Done(int result, Op op, const std::string& shown) {
  if (result != 0)
    return ErrorOf(op, shown, errno);
  return {};
}

}  // namespace

Result<FileStamp> EntryStamp(int dir, const std::string& name, const std::string& shown) {
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return ErrorOf(Op::kOpen, shown, errno);
  return StampOf(st);
}

// False for any failure of the look-up, not just ENOENT, so it does not prove that the name is
// free.
bool EntryExists(int dir, const std::string& name) {
  struct stat st;
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<FileStamp> NameStamp(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0)
    return ErrorOf(Op::kOpen, path, errno);
  return StampOf(st);
}

FileKind KindOf(const FileStamp& stamp) {
  if (S_ISREG(stamp.mode))
    return FileKind::kFile;
  if (S_ISDIR(stamp.mode))
    return FileKind::kFolder;
  if (S_ISLNK(stamp.mode))
    return FileKind::kLink;
  return FileKind::kOther;
}

Status LinkEntry(int from_dir, const std::string& from, int to_dir, const std::string& to,
                 const std::string& shown) {
  return Done(::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0), Op::kCreate, shown);
}

Status RemoveEntry(int dir, const std::string& name, const std::string& shown) {
  return Done(::unlinkat(dir, name.c_str(), 0), Op::kRemove, shown);
}

Status RenameEntryOver(int dir, const std::string& from, const std::string& to,
                       const std::string& shown) {
  return Done(::renameat(dir, from.c_str(), dir, to.c_str()), Op::kRename, shown);
}

Status MakeFolderEntry(int dir, const std::string& name, mode_t mode, const std::string& shown,
                       bool existing_is_fine) {
  // EEXIST says only that the name is taken, perhaps by a file or a link; OpenFolderEntry then
  // tells whether it is a folder.
  if (::mkdirat(dir, name.c_str(), mode) != 0 && !(existing_is_fine && errno == EEXIST))
    return ErrorOf(Op::kCreate, shown, errno);
  return {};
}

Result<Fd> OpenFolderEntry(int dir, const std::string& name, const std::string& shown) {
  Fd fd(::openat(dir, name.c_str(), kFolderNotLink));
  if (!fd)
    return ErrorOf(Op::kOpen, shown, errno);
  return fd;
}

Result<Fd> OpenFolderNotLink(const std::string& path) {
  Fd fd(::open(path.c_str(), kFolderNotLink));
  if (!fd)
    return ErrorOf(Op::kOpen, path, errno);
  return fd;
}

Status MakeFolders(const std::string& path, mode_t mode) {
  // Ends the recursion: with only /a there, /a/b/c climbs to /a, then makes /a/b and /a/b/c on the
  // way back.
  if (path.empty() || path == "/" || Exists(path))
    return {};
  if (Status up = MakeFolders(FolderOf(path), mode); !up)
    return up;
  // Another process may have made the folder since the Exists check.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
    return ErrorOf(Op::kCreate, path, errno);
  return {};
}

Status RemoveFolderOfFiles(const std::string& folder) {
  Result<Fd> fd = OpenFolderNotLink(folder);
  if (!fd)
    return ErrorOf(Op::kRemove, folder, fd.error().code);
  // If the listing fails nothing is unlinked, and the rmdir below succeeds only on an empty
  // folder.
  Result<FolderListing> listing = ListFolderAt(folder);
  if (listing) {
    for (const FolderEntry& e : listing.value().entries()) {
      // A file already gone is no failure; a subfolder is one, and files unlinked before it stay
      // removed.
      if (::unlinkat(fd.value().get(), e.name.c_str(), 0) != 0 && errno != ENOENT)
        return ErrorOf(Op::kRemove, Join(folder, e.name), errno);
    }
  }
  fd.value().Reset();
  return Done(::rmdir(folder.c_str()), Op::kRemove, folder);
}

Result<std::string> PathOfOpenFolder(int fd, const std::string& shown) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX + 1];
  const ssize_t n = ::readlink(link, target, PATH_MAX);
  if (n > 0 && target[0] == '/')
    return std::string(target, static_cast<size_t>(n));
  // readlink adds no NUL, hence the explicit length above; without a usable /proc answer the path
  // is resolved by name.
  return CanonicalPath(shown);
}

Result<Fd> CreateFileEntry(int dir, const std::string& name, mode_t mode, const std::string& shown,
                           bool append) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : 0);
  Fd fd(::openat(dir, name.c_str(), flags, mode));
  if (!fd)
    return ErrorOf(Op::kCreate, shown, errno);
  return fd;
}

Result<Fd> OpenForAppending(const std::string& path, mode_t mode) {
  // Without O_EXCL an existing file is opened and keeps its mode.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd)
    return ErrorOf(Op::kCreate, path, errno);
  return fd;
}

}  // namespace platform
