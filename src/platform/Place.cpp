#include "platform/Place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/FolderHandles.h"
#include "platform/PathText.h"
#include "platform/TestPause.h"

namespace platform {

Place Place::Sibling(const std::string& sibling_name) const {
  const size_t slash = path.rfind('/');
  return {folder, sibling_name,
          slash == std::string::npos ? sibling_name : path.substr(0, slash + 1) + sibling_name};
}

namespace {

// The path with a symbolic link at its last name resolved, once; any other path as it is.
Result<std::string> ResolvedOnce(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    return path;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real)
    return ErrorOf(Op::kOpen, path, errno);
  return std::string(real.get());
}

}  // namespace

Result<Place> PlaceOfNamedFile(const std::string& path, FolderHandles* folders) {
  Result<std::string> target = ResolvedOnce(path);
  if (!target)
    return target.error();
  Result<Place> place = PlaceOfName(target.value(), folders);
  if (!place) {
    Error e = place.error();
    e.path = path;
    return e;
  }
  place.value().path = path;
  return place;
}

int OpenPlacedForReading(const Place& place) {
  return ::openat(place.folder->fd(), place.name.c_str(),
                  O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
}

Status ReadPlaced(const Place& place, std::string& bytes, FileStamp* stamp, Reading reading) {
  const int fd = OpenPlacedForReading(place);
  if (fd < 0) {
    if (errno == ELOOP)
      return Error{
          Op::kOpen, place.path, ELOOP, "it is a symbolic link, which is not followed here", {}};
    return ErrorOf(Op::kOpen, place.path, errno);
  }
  Status read = ReadOpenedAskingAttributes(fd, place.path, bytes, stamp, reading);
  if (read)
    PauseAt(PausePoint::kRead, place.path);
  return read;
}

std::string PathThroughFolder(const Place& place) {
  return "/proc/self/fd/" + std::to_string(place.folder->fd()) + "/" + place.name;
}

Result<Place> PlaceOfName(const std::string& path, FolderHandles* folders) {
  const std::string name = NameOf(path);
  if (name.empty() || name == "." || name == "..")
    return ErrorOf(Op::kOpen, path, EISDIR);
  const std::string folder_path = FolderOf(path);
  if (folders != nullptr) {
    std::shared_ptr<const Folder> folder = folders->Open(folder_path);
    if (!folder)
      return ErrorOf(Op::kOpen, path, errno);
    return Place{std::move(folder), name, path};
  }
  Result<Folder> opened = OpenFolderToSaveIn(folder_path);
  if (!opened)
    return ErrorOf(Op::kOpen, path, opened.error().code);
  return Place{std::make_shared<const Folder>(std::move(opened).value()), name, path};
}

}  // namespace platform
