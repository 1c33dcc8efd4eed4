#include "platform/Renames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/PathText.h"
#include "platform/TempFiles.h"
#include "text/Ascii.h"

namespace platform {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool ExistsAt(int dir, const std::string& name) {
  struct stat st;
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The names in the folder whose ASCII lowercase form is `lowered`.
std::vector<std::string> MatchesAt(int dir, const std::string& lowered) {
  std::vector<std::string> found;
  const int copy = ::openat(dir, ".", kFolderFlags);
  if (copy < 0)
    return found;
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> listing(::fdopendir(copy));
  if (!listing) {
    ::close(copy);
    return found;
  }
  while (struct dirent* e = ::readdir(listing.get())) {
    const std::string_view name = e->d_name;
    if (name.size() == lowered.size() && text::LowerCase(name) == lowered)
      found.emplace_back(name);
  }
  return found;
}

// Whether two names in the folder are one file: see SameFile.
bool SameFileAt(int dir, const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::fstatat(dir, a.c_str(), &sa, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstatat(dir, b.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0 || sa.st_dev != sb.st_dev)
    return false;
  if (sa.st_ino == sb.st_ino)
    return true;
  // A FAT file system through FUSE numbers one file differently under each spelling of its
  // name. There the folder lists the file under one spelling only.
  if (a == b || text::LowerCase(a) != text::LowerCase(b))
    return false;
  const std::vector<std::string> listed = MatchesAt(dir, text::LowerCase(a));
  const bool has_a = std::find(listed.begin(), listed.end(), a) != listed.end();
  const bool has_b = std::find(listed.begin(), listed.end(), b) != listed.end();
  return has_a != has_b;
}

int RenameExclusive(int dir, const std::string& from, const std::string& to) {
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  int err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
    return err;
  // The file system cannot refuse to replace on its own: a hard link fails when the name is
  // taken, and then the old name goes.
  if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0) {
    ::unlinkat(dir, from.c_str(), 0);
    return 0;
  }
  err = errno;
  if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP)
    return err;
  // No hard links either (FAT): check, then rename.
  if (ExistsAt(dir, to))
    return EEXIST;
  return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : errno;
}

Error RenameError(const Folder& folder, const std::string& from, const std::string& to, int err,
                  const std::string& more = {}) {
  return Error{
      Op::kRename, Join(folder.path(), from), err, {}, " to " + Join(folder.path(), to) + more};
}

// A rename to the same file's other spelling, in two steps. Until the second is done the
// file sits under a hidden name, which a signal handler or a failure puts back.
Status MoveThroughTemp(const Folder& folder, const std::string& from, const std::string& to) {
  const std::string temp = NameOf(UniqueSibling(Join(folder.path(), from), "rename"));
  SetPendingRename(folder.fd(), temp, from);
  int err = RenameExclusive(folder.fd(), from, temp);
  if (err != 0) {
    ClearPendingRename();
    return RenameError(folder, from, to, err);
  }
  err = RenameExclusive(folder.fd(), temp, to);
  if (err == 0) {
    ClearPendingRename();
    return {};
  }
  const int undo = RenameExclusive(folder.fd(), temp, from);
  ClearPendingRename();
  if (undo != 0) {
    return RenameError(
        folder, from, to, err,
        "; the file is left as " + Join(folder.path(), temp) + " (" + std::strerror(undo) + ")");
  }
  return RenameError(folder, from, to, err);
}

Error RelinkError(const Folder& folder, const std::string& name, const std::string& new_text,
                  int err, const std::string& why = {}) {
  return Error{Op::kRelink, Join(folder.path(), name), err, why, " at " + new_text};
}

// Gives the link `temp` the owner and group of `old`, where they differ. Returns an errno.
int TakeOwnerOf(int dir, const std::string& temp, const struct stat& old) {
  struct stat made;
  if (::fstatat(dir, temp.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  if (made.st_uid == old.st_uid && made.st_gid == old.st_gid)
    return 0;
  return ::fchownat(dir, temp.c_str(), old.st_uid, old.st_gid, AT_SYMLINK_NOFOLLOW) == 0 ? 0
                                                                                         : errno;
}

// What SwapInLink returns besides an errno.
constexpr int kLinkChanged = -1;  // the name no longer held the old link; nothing was changed
constexpr int kLeftAtTemp = -2;   // ... and what held it could not be put back from `temp`

// Puts the link `temp` at `name` provided `name` still holds the link `old`: the two are
// exchanged, and the old link then at `temp` is removed; anything else put at `name` since it
// was checked goes back. Where the file system cannot exchange names, a plain rename replaces
// whatever is at `name`. Unless it returns 0, the new link is still at `temp` (but for
// kLeftAtTemp).
int SwapInLink(int dir, const std::string& temp, const std::string& name, const struct stat& old) {
  if (::renameat2(dir, temp.c_str(), dir, name.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
      return errno;
    return ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0 ? 0 : errno;
  }
  struct stat was;
  if (::fstatat(dir, temp.c_str(), &was, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(was.st_mode) &&
      was.st_dev == old.st_dev && was.st_ino == old.st_ino) {
    ::unlinkat(dir, temp.c_str(), 0);
    return 0;
  }
  if (::renameat2(dir, temp.c_str(), dir, name.c_str(), RENAME_EXCHANGE) != 0)
    return kLeftAtTemp;
  return kLinkChanged;
}

// Makes the new link as `temp` and puts it in place of `name`. Returns an errno or one of
// SwapInLink's codes; the temporary link is gone again unless that is 0.
int PutLinkInPlace(const Folder& folder, const std::string& name, const std::string& temp,
                   const std::string& new_text, const struct stat& old) {
  if (::symlinkat(new_text.c_str(), folder.fd(), temp.c_str()) != 0)
    return errno;
  SetPendingTemp(Join(folder.path(), temp));
  int err = TakeOwnerOf(folder.fd(), temp, old);
  if (err == 0)
    err = SwapInLink(folder.fd(), temp, name, old);
  if (err != 0 && err != kLeftAtTemp)
    ::unlinkat(folder.fd(), temp.c_str(), 0);
  ClearPendingTemp();
  return err;
}

}  // namespace

Folder::Folder(Folder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Folder::~Folder() {
  if (fd_ >= 0)
    ::close(fd_);
}

Result<Folder> OpenFolder(const std::string& path) {
  const int fd = ::open(path.empty() ? "." : path.c_str(), kFolderFlags);
  if (fd < 0)
    return ErrorOf(Op::kOpen, path, errno);
  return Folder(fd, path);
}

Result<Folder> OpenFolderBelow(const Folder& top, const std::string& relative) {
  Folder current(::openat(top.fd(), ".", kFolderFlags), top.path());
  if (current.fd() < 0)
    return ErrorOf(Op::kOpen, top.path(), errno);
  size_t pos = 0;
  while (pos < relative.size()) {
    size_t slash = relative.find('/', pos);
    if (slash == std::string::npos)
      slash = relative.size();
    const std::string part = relative.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".")
      continue;
    if (part == "..")
      return Error{Op::kOpen, Join(current.path(), part), EINVAL, "it leaves the folder", {}};
    std::string path = Join(current.path(), part);
    const int fd = ::openat(current.fd(), part.c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd < 0)
      return ErrorOf(Op::kOpen, path, errno);
    current = Folder(fd, std::move(path));
  }
  return current;
}

Status RenameInFolder(const Folder& folder, const std::string& from, const std::string& to) {
  int err = RenameExclusive(folder.fd(), from, to);
  // The target is this very file under another case: go through a name of our own.
  if (err == EEXIST && SameFileAt(folder.fd(), from, to))
    return MoveThroughTemp(folder, from, to);
  if (err != 0)
    return RenameError(folder, from, to, err);
  return {};
}

Status MoveFileNoReplace(const std::string& from, const std::string& to) {
  if (FolderOf(to) != FolderOf(from))
    return Error{Op::kRename, from, EXDEV, "the new name is in another folder", " to " + to};
  // A bare name's folder is "", so that messages name the file as it was given.
  Result<Folder> folder = OpenFolder(from.find('/') == std::string::npos ? "" : FolderOf(from));
  if (!folder)
    return Error{Op::kRename, from, folder.error().code, {}, " to " + to};
  return RenameInFolder(folder.value(), NameOf(from), NameOf(to));
}

Result<std::string> ReadLinkAt(const Folder& folder, const std::string& name) {
  std::string text(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(folder.fd(), name.c_str(), text.data(), text.size());
    if (n < 0)
      return ErrorOf(Op::kOpen, Join(folder.path(), name), errno);
    if (static_cast<size_t>(n) < text.size()) {
      text.resize(static_cast<size_t>(n));
      return text;
    }
    text.resize(text.size() * 2);  // the text may have been cut short
  }
}

Status ReplaceLink(const Folder& folder, const std::string& name, const std::string& old_text,
                   const std::string& new_text) {
  struct stat old;
  if (::fstatat(folder.fd(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0)
    return RelinkError(folder, name, new_text, errno);
  if (!S_ISLNK(old.st_mode))
    return RelinkError(folder, name, new_text, 0, "it is no longer a symbolic link");
  Result<std::string> now = ReadLinkAt(folder, name);
  if (!now)
    return RelinkError(folder, name, new_text, now.error().code);
  if (now.value() != old_text)
    return RelinkError(folder, name, new_text, 0, "the link was changed meanwhile");
  const std::string temp = NameOf(UniqueSibling(Join(folder.path(), name), "link"));
  const int err = PutLinkInPlace(folder, name, temp, new_text, old);
  if (err == kLinkChanged)
    return RelinkError(folder, name, new_text, 0, "the link was changed meanwhile");
  if (err == kLeftAtTemp) {
    return RelinkError(folder, name, new_text, 0,
                       "the link was changed meanwhile, and what took its name is left as " +
                           Join(folder.path(), temp));
  }
  if (err != 0)
    return RelinkError(folder, name, new_text, err);
  return {};
}

bool SameFile(const std::string& a, const std::string& b) {
  if (FolderOf(a) != FolderOf(b)) {
    struct stat sa, sb;
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
  }
  Result<Folder> folder = OpenFolder(FolderOf(a));
  return folder && SameFileAt(folder.value().fd(), NameOf(a), NameOf(b));
}

}  // namespace platform
