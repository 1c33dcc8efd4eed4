#include "platform/PlacedFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

Status OpenedFile::ReadWhole(const std::string& path, std::string& bytes, FileStamp* stamp) && {
  return ReadOpened(fd_.Release(), path, true, bytes, stamp);
}

namespace {

// Refuses what is not a regular file: a link, a folder, a FIFO, a device.
Status RegularOrRefused(const struct stat& st, const std::string& path) {
  if (S_ISREG(st.st_mode))
    return {};
  if (S_ISLNK(st.st_mode))
    return Error{Op::kOpen, path, ELOOP, kLinkNotFollowed, {}};
  if (S_ISDIR(st.st_mode))
    return ErrorOf(Op::kOpen, path, EISDIR);
  return Error{Op::kOpen, path, 0, kNotARegularFile, {}};
}

}  // namespace

Result<OpenedFile> OpenPlacedRegularFile(const Place& place) {
  if (Result<std::optional<FileStamp>> there = RegularFileAtPlace(place); !there)
    return there.error();
  else if (!there.value())
    return ErrorOf(Op::kOpen, place.path, ENOENT);
  Fd fd(OpenPlacedForReading(place));
  if (!fd) {
    if (errno == ELOOP)
      return Error{Op::kOpen, place.path, ELOOP, kLinkNotFollowed, {}};
    return ErrorOf(Op::kOpen, place.path, errno);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0)
    return ErrorOf(Op::kOpen, place.path, errno);
  OpenedFile file(fd.Release(), st);
  if (Status regular = RegularOrRefused(st, place.path); !regular)
    return regular.error();
  return file;
}

Result<std::optional<FileStamp>> RegularFileAtPlace(const Place& place) {
  struct stat st;
  if (::fstatat(place.folder->fd(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // Absence is a normal answer, an empty optional; other failures are errors.
    if (errno == ENOENT)
      return std::optional<FileStamp>();
    return ErrorOf(Op::kOpen, place.path, errno);
  }
  if (Status regular = RegularOrRefused(st, place.path); !regular)
    return regular.error();
  return std::optional<FileStamp>(StampOf(st));
}

Status RemovePlacedIfStill(const Place& place, const FileStamp& file) {
  struct stat now;
  if (::fstatat(place.folder->fd(), place.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
    return ErrorOf(Op::kRemove, place.path, errno);
  // A file put under the same name since the stamp was taken is left in place.
  if (!StampOf(now).SameFileAs(file))
    return Error{Op::kRemove, place.path, 0, kNoLongerThatFile, {}};
  // Another program could still swap the name between the check and the unlink; all it can
  // have removed then is a name in this folder, which it could remove itself.
  if (::unlinkat(place.folder->fd(), place.name.c_str(), 0) != 0)
    return ErrorOf(Op::kRemove, place.path, errno);
  return {};
}

}  // namespace platform
