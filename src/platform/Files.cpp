#include "platform/Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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
  const Version version{stamp.size, stamp.mtime};
  auto [it, fresh] = files_.try_emplace(IdOf(stamp), version);
  if (fresh || !it->second)
    return fresh;
  const Version& known = *it->second;
  if (known.size == version.size && known.mtime.tv_sec == version.mtime.tv_sec &&
      known.mtime.tv_nsec == version.mtime.tv_nsec)
    return false;
  it->second = version;
  return true;
}

bool FileIdSet::Insert(FileId id) {
  return files_.try_emplace(id, std::nullopt).second;
}

bool FileIdSet::InsertFileAt(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 || Insert(StampOf(st));
}

Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0)
    return ErrorOf(Op::kRemove, path, errno);
  return {};
}

Result<std::string> CanonicalPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real)
    return ErrorOf(Op::kOpen, path, errno);
  return std::string(real.get());
}

}  // namespace platform
