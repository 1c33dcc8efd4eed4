/*
 * Answers questions about paths by turning one lstat or stat result into a kind and an identity,
 * which the yes-or-no checks then compare. The set of seen files keeps two ordered sets, one of
 * exact versions and one of bare identities, and a bare identity there stands for every version of
 * that file. System call failures become an empty optional, false or an error carrying errno,
 * except in InsertFileAt, which answers true.
 */
#include "platform/Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>

namespace platform {

namespace {

FileInfo InfoFrom(const struct stat& st) {
  FileKind kind = FileKind::kOther;
  if (S_ISREG(st.st_mode))
    kind = FileKind::kFile;
  else if (S_ISDIR(st.st_mode))
    kind = FileKind::kFolder;
  else if (S_ISLNK(st.st_mode))
    kind = FileKind::kLink;
  return {kind, {st.st_dev, st.st_ino}};
}

}  // namespace

std::optional<FileInfo> InfoOfName(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0)
    return std::nullopt;
  return InfoFrom(st);
}

std::optional<FileInfo> InfoOfTarget(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return std::nullopt;
  return InfoFrom(st);
}

bool IsFolderNotLink(const std::string& path) {
  const std::optional<FileInfo> info = InfoOfName(path);
  return info && info->kind == FileKind::kFolder;
}

bool IsRegularFileNotLink(const std::string& path) {
  const std::optional<FileInfo> info = InfoOfName(path);
  return info && info->kind == FileKind::kFile;
}

bool LeadsToFolder(const std::string& path) {
  const std::optional<FileInfo> info = InfoOfTarget(path);
  return info && info->kind == FileKind::kFolder;
}

bool FileIdSet::Insert(const FileStamp& stamp) {
  if (any_version_.count(IdOf(stamp)) > 0)
    return false;
  // The set refuses an equal tuple, so the same file with a new size or modification time still
  // counts as new.
  return versions_
      .emplace(stamp.dev, stamp.ino, stamp.size, stamp.mtime.tv_sec, stamp.mtime.tv_nsec)
      .second;
}

bool FileIdSet::Insert(FileId id) {
  if (Contains(id))
    return false;
  return any_version_.insert(id).second;
}

void FileIdSet::Erase(FileId id) {
  any_version_.erase(id);
  // Tuples sort by device and inode first, so the lowest and highest values of the other fields
  // bracket every version of this one file.
  versions_.erase(
      versions_.lower_bound({id.dev, id.ino, std::numeric_limits<off_t>::min(),
                             std::numeric_limits<time_t>::min(), std::numeric_limits<long>::min()}),
      versions_.upper_bound({id.dev, id.ino, std::numeric_limits<off_t>::max(),
                             std::numeric_limits<time_t>::max(),
                             std::numeric_limits<long>::max()}));
}

bool FileIdSet::Holds(const FileStamp& stamp) const {
  return any_version_.count(IdOf(stamp)) > 0 ||
         versions_.count(
             {stamp.dev, stamp.ino, stamp.size, stamp.mtime.tv_sec, stamp.mtime.tv_nsec}) > 0;
}

bool FileIdSet::Contains(FileId id) const {
  if (any_version_.count(id) > 0)
    return true;
  auto it =
      versions_.lower_bound({id.dev, id.ino, std::numeric_limits<off_t>::min(),
                             std::numeric_limits<time_t>::min(), std::numeric_limits<long>::min()});
  // The search may land on a later file: with only inode 9 stored on a device, asking for inode 7
  // finds 9, so both fields are compared.
  return it != versions_.end() && std::get<0>(*it) == id.dev && std::get<1>(*it) == id.ino;
}

bool FileIdSet::InsertFileAt(const std::string& path) {
  struct stat st;
  // A failed stat adds nothing, so the same path answers true again next time.
  return ::stat(path.c_str(), &st) != 0 || Insert(StampOf(st));
}

Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0)
    return ErrorOf(Op::kRemove, path, errno);
  return {};
}

Status WriteAll(int fd, std::string_view bytes, size_t* written) {
  if (written != nullptr)
    *written = 0;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    // A write of 0 leaves errno unset, so ENOSPC is given instead; retrying could loop forever.
    if (n <= 0)
      return ErrorOf(Op::kWrite, {}, n < 0 ? errno : ENOSPC);
    // If 4 of 10 bytes went in, the next write starts at the fifth with 6 left.
    bytes.remove_prefix(static_cast<size_t>(n));
    if (written != nullptr)
      *written += static_cast<size_t>(n);
  }
  return {};
}

Result<std::string> CanonicalPath(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it must be released with
  // free.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real)
    return ErrorOf(Op::kOpen, path, errno);
  return std::string(real.get());
}

}  // namespace platform
