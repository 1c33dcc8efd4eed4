#include "platform/Renames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/CasePaths.h"
#include "platform/PathText.h"
#include "platform/TempFiles.h"

namespace platform {

namespace {

int RenameExclusive(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  int err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
    return err;
  // The file system cannot refuse to replace on its own: a hard link fails when the name is
  // taken, and then the old name goes.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  err = errno;
  if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP)
    return err;
  // No hard links either (FAT): check, then rename.
  if (Exists(to))
    return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// A rename to the same file's other spelling, in two steps. Until the second is done the
// file sits under a hidden name, which a signal handler or a failure puts back.
Status MoveThroughTemp(const std::string& from, const std::string& to) {
  const std::string temp = UniqueSibling(from, "rename");
  SetPendingRename(temp, from);
  int err = RenameExclusive(from, temp);
  if (err != 0) {
    ClearPendingRename();
    return Error{Op::kRename, from, err, {}, " to " + to};
  }
  err = RenameExclusive(temp, to);
  if (err == 0) {
    ClearPendingRename();
    return {};
  }
  const int undo = RenameExclusive(temp, from);
  ClearPendingRename();
  if (undo != 0) {
    return Error{Op::kRename,
                 from,
                 err,
                 {},
                 " to " + to + "; the file is left as " + temp + " (" + std::strerror(undo) + ")"};
  }
  return Error{Op::kRename, from, err, {}, " to " + to};
}

}  // namespace

Status MoveFileNoReplace(const std::string& from, const std::string& to) {
  int err = RenameExclusive(from, to);
  // The target is this very file under another case: go through a name of our own.
  if (err == EEXIST && SameFile(from, to))
    return MoveThroughTemp(from, to);
  if (err != 0)
    return Error{Op::kRename, from, err, {}, " to " + to};
  return {};
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0 || sa.st_dev != sb.st_dev)
    return false;
  if (sa.st_ino == sb.st_ino)
    return true;
  // A FAT file system through FUSE numbers one file differently under each spelling of its
  // name. There the folder lists the file under one spelling only.
  const std::string name_a = NameOf(a), name_b = NameOf(b);
  if (FolderOf(a) != FolderOf(b) || name_a == name_b || LowerCase(name_a) != LowerCase(name_b))
    return false;
  const std::vector<std::string> listed = EntriesMatching(FolderOf(a), LowerCase(name_a));
  const bool has_a = std::find(listed.begin(), listed.end(), name_a) != listed.end();
  const bool has_b = std::find(listed.begin(), listed.end(), name_b) != listed.end();
  return has_a != has_b;
}

unsigned long HardLinkCount(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return 0;
  return static_cast<unsigned long>(st.st_nlink);
}

}  // namespace platform
