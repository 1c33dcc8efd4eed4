/*
 * Reaches the folders and files of a private store by descriptor. Each opener uses O_NOFOLLOW and
 * then passes the open descriptor through NotOurOwn, so what is checked is the very object used
 * afterwards, whatever happens to its name. A folder opened this way is the base for the entry
 * functions, which take a name relative to it and use `shown` for messages only. RefuseOthersLinks
 * works on a path instead, because O_NOFOLLOW governs the last name alone and not the links on the
 * way there.
 */
#include "platform/StoreFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/PathText.h"
#include "platform/PlacedFiles.h"

namespace platform {

namespace {

constexpr int kFolderNotLink = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Why the open file `fd` is not the user's own (a folder, or a regular file of one name), or "".
std::string NotOurOwn(int fd, bool folder, FileId* id = nullptr) {
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return "its status cannot be read";
  if (id != nullptr)
    *id = {st.st_dev, st.st_ino};
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return folder ? "Not a directory" : kNotARegularFile;
  // Reading by others is allowed, writing is not: 0755 passes, while 0775 has 020 left after the
  // mask and is refused.
  if (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
    return kNotOurOwn;
  // Only files are held to one link, since a folder's count can also include its subfolders.
  if (!folder && st.st_nlink != 1)
    return kOtherNames;
  return {};
}

Error Refused(Op op, const std::string& shown, int code, const std::string& why) {
  return Error{op, shown, code, why, {}};
}

// The system's error for a name opened with O_NOFOLLOW, the link named as such.
Error OpenFailed(Op op, const std::string& shown, int code) {
  if (code == ELOOP)
    return Refused(op, shown, ELOOP, kLinkNotFollowed);
  return ErrorOf(op, shown, code);
}

// Takes the result of an open directly: errno must still be that open's, so nothing may run in
// between. A link can show up as ENOTDIR because O_DIRECTORY is asked for along with O_NOFOLLOW.
Result<Folder> Checked(int fd, const std::string& shown, FileId* id) {
  if (fd < 0)
    return errno == ENOTDIR ? Refused(Op::kOpen, shown, ENOTDIR,
                                      "it is no folder (a link, or "
                                      "a file), which is not followed here")
                            : OpenFailed(Op::kOpen, shown, errno);
  Folder folder(fd, shown);
  if (std::string why = NotOurOwn(folder.fd(), true, id); !why.empty())
    return Refused(Op::kOpen, shown, 0, why);
  return folder;
}

}  // namespace

namespace {

constexpr int kMostLinks = 40;

// Walks `path` one name at a time, checking each link met and going on through its target;
// `links` counts the links followed.
Status WalkLinks(const std::string& path, int& links) {
  std::string at = path.starts_with("/") ? "/" : "";
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos)
      slash = path.size();
    const std::string name = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (name.empty() || name == ".")
      continue;
    const std::string here = at.empty() ? name : at == "/" ? "/" + name : at + "/" + name;
    struct stat st;
    if (::lstat(here.c_str(), &st) != 0)
      return {};  // what is missing is made by the user running this
    if (!S_ISLNK(st.st_mode)) {
      at = here;
      continue;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
      return Error{Op::kOpen,
                   here,
                   0,
                   "it is a symbolic link of another user's, which is not followed here",
                   {}};
    if (++links > kMostLinks)
      return ErrorOf(Op::kOpen, here, ELOOP);
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(here.c_str(), target.data(), target.size());
    if (n < 0)
      return ErrorOf(Op::kOpen, here, errno);
    // readlink adds no terminating null, so the length comes from its result.
    target.resize(static_cast<size_t>(n));
    // After the last name `pos` is path.size() + 1, where substr would throw.
    const std::string rest = pos < path.size() ? path.substr(pos) : std::string();
    const std::string through = target.starts_with("/") ? target
                                : at.empty()            ? target
                                                        : Join(at, target);
    return WalkLinks(rest.empty() ? through : Join(through, rest), links);
  }
  return {};
}

}  // namespace

Status RefuseOthersLinks(const std::string& path) {
  int links = 0;
  return WalkLinks(path, links);
}

Result<Folder> OpenOwnFolder(const std::string& path) {
  return Checked(::open(path.c_str(), kFolderNotLink), path, nullptr);
}

Result<Folder> OpenOwnFolderEntry(const Folder& dir, const std::string& name,
                                  const std::string& shown, FileId* id) {
  return Checked(::openat(dir.fd(), name.c_str(), kFolderNotLink), shown, id);
}

Result<std::string> ReadOwnFileEntry(const Folder& dir, const std::string& name,
                                     const std::string& shown) {
  // O_NONBLOCK keeps the open from hanging on a FIFO with no writer; NotOurOwn then refuses it as
  // no regular file.
  Fd fd(::openat(dir.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd)
    return OpenFailed(Op::kOpen, shown, errno);
  if (std::string why = NotOurOwn(fd.get(), false); !why.empty())
    return Refused(Op::kOpen, shown, 0, why);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return ErrorOf(Op::kOpen, shown, errno);
    if (n == 0)
      return bytes;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

Result<Fd> AppendToOwnFileEntry(const Folder& dir, const std::string& name, mode_t mode,
                                const std::string& shown) {
  // The check below also covers a file just made here, so `mode` less the umask must leave no
  // write bit for others: 0666 passes under umask 022 (0644) but is refused under 002 (0664).
  Fd fd(::openat(dir.fd(), name.c_str(),
                 O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!fd)
    return OpenFailed(Op::kCreate, shown, errno);
  if (std::string why = NotOurOwn(fd.get(), false); !why.empty())
    return Refused(Op::kCreate, shown, 0, why);
  return fd;
}

Status RemoveOwnFolderOfFiles(const Folder& dir, const std::string& name,
                              const std::string& shown) {
  Result<Folder> folder = OpenOwnFolderEntry(dir, name, shown);
  if (!folder) {
    Error e = folder.error();
    e.op = Op::kRemove;
    return e;
  }
  Result<FolderListing> listing = ListFolder(folder.value());
  if (!listing)
    return ErrorOf(Op::kRemove, shown, listing.error().code);
  for (const FolderEntry& e : listing.value().entries()) {
    // A file already gone counts as removed. Without AT_REMOVEDIR a subfolder is an error, which
    // ends the removal with the files before it already deleted.
    if (::unlinkat(folder.value().fd(), e.name.c_str(), 0) != 0 && errno != ENOENT)
      return ErrorOf(Op::kRemove, Join(shown, e.name), errno);
  }
  // Removed by name through the parent, and only when empty: an entry added since the listing
  // makes this fail.
  if (::unlinkat(dir.fd(), name.c_str(), AT_REMOVEDIR) != 0)
    return ErrorOf(Op::kRemove, shown, errno);
  return {};
}

}  // namespace platform
