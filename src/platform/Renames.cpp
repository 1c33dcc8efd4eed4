#include "platform/Renames.h"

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

bool ExistsAt(int dir, const std::string& name) {
  struct stat st;
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether two names in the folder are one file: see SameFile.
bool SameFileAt(const Folder& folder, const std::string& a, const std::string& b) {
  const int dir = folder.fd();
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
  Result<FolderListing> listed = ListFolder(folder);
  if (!listed)
    return false;
  return listed.value().IndexOf(a).has_value() != listed.value().IndexOf(b).has_value();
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
  Result<std::string> sibling = UniqueSibling(Join(folder.path(), from), "rename");
  if (!sibling)
    return RenameError(folder, from, to, sibling.error().code);
  const std::string temp = NameOf(sibling.value());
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
  SetPendingTemp(folder.fd(), temp);
  int err = TakeOwnerOf(folder.fd(), temp, old);
  if (err == 0)
    err = SwapInLink(folder.fd(), temp, name, old);
  if (err != 0 && err != kLeftAtTemp)
    ::unlinkat(folder.fd(), temp.c_str(), 0);
  ClearPendingTemp();
  return err;
}

}  // namespace

Status RenameInFolder(const Folder& folder, const std::string& from, const std::string& to) {
  int err = RenameExclusive(folder.fd(), from, to);
  // The target is this very file under another case: go through a name of our own.
  if (err == EEXIST && SameFileAt(folder, from, to))
    return MoveThroughTemp(folder, from, to);
  if (err != 0)
    return RenameError(folder, from, to, err);
  return {};
}

Status MoveFileNoReplace(const std::string& from, const std::string& to) {
  if (FolderOf(to) != FolderOf(from))
    return Error{Op::kRename, from, EXDEV, "the new name is in another folder", " to " + to};
  // A bare name's folder is "", so that messages name the file as it was given.
  Result<Folder> folder =
      OpenFolderFollowingLinks(from.find('/') == std::string::npos ? "" : FolderOf(from));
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
  Result<std::string> sibling = UniqueSibling(Join(folder.path(), name), "link");
  if (!sibling)
    return RelinkError(folder, name, new_text, sibling.error().code);
  const std::string temp = NameOf(sibling.value());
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
  Result<Folder> folder = OpenFolderFollowingLinks(FolderOf(a));
  return folder && SameFileAt(folder.value(), NameOf(a), NameOf(b));
}

}  // namespace platform
