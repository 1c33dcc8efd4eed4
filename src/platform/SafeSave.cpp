#include "platform/SafeSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/Fd.h"
#include "platform/PathText.h"
#include "platform/TempFiles.h"

namespace platform {

namespace {

Error CreateError(const std::string& path, int code) {
  return ErrorOf(Op::kCreate, path, code);
}

Error WriteError(int code) {
  return ErrorOf(Op::kWrite, {}, code);
}

// Where a save must write: the final target of a symbolic link, or the path itself.
// `old` receives the path's own status when it is no link, which saves asking again.
Result<std::string> SaveTarget(const std::string& path, struct stat& old, bool& have_old) {
  struct stat st;
  have_old = false;
  if (::lstat(path.c_str(), &st) != 0)
    return path;
  if (!S_ISLNK(st.st_mode)) {
    old = st;
    have_old = true;
    return path;
  }
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real)
    return CreateError(path, errno);
  return std::string(real.get());
}

Status WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return WriteError(errno);
    }
    if (n == 0)
      return WriteError(ENOSPC);
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

// Gives the new file the old file's owner, group and mode. The owner goes first because
// changing it clears the set-user-ID bit. A user who may not give the file away still keeps
// the group where allowed.
Status CopyOwnership(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Not a member of the group: the new file keeps ours.
    }
  }
  if (::fchmod(fd, old.st_mode & 07777) != 0)
    return WriteError(errno);
  return {};
}

mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

void SyncFolder(const std::string& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd >= 0)
    ::fsync(dir.fd);
}

// Fills the temporary file and puts it in place of `target`.
Status CommitTemp(Fd& out, const std::string& temp, const std::string& path,
                  const std::string& target, std::string_view bytes, const struct stat* old,
                  const SaveOptions& options) {
  if (Status s = WriteAll(out.fd, bytes); !s)
    return s;
  if (options.sync && ::fsync(out.fd) != 0)
    return WriteError(errno);
  if (old != nullptr) {
    if (Status s = CopyOwnership(out.fd, *old); !s)
      return s;
  } else if (::fchmod(out.fd, 0666 & ~CurrentUmask()) != 0) {
    return WriteError(errno);
  }
  if (::close(out.release()) != 0)
    return WriteError(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0)
    return CreateError(path, errno);
  return {};
}

}  // namespace

Status WriteFileSafely(const std::string& path, std::string_view bytes,
                       const SaveOptions& options) {
  struct stat old;
  bool existed = false;
  Result<std::string> target = SaveTarget(path, old, existed);
  if (!target)
    return target.error();
  if (!existed)
    existed = ::stat(target.value().c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode))
    return CreateError(path, EISDIR);
  if (existed && !S_ISREG(old.st_mode))
    return Error{Op::kCreate, path, 0, "Not a regular file", {}};
  if (!existed && errno != ENOENT)
    return CreateError(path, errno);

  const std::string temp = UniqueSibling(target.value(), "quillbrook");
  SetPendingTemp(temp);
  Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
  if (out.fd < 0) {
    int err = errno;
    ClearPendingTemp();
    return CreateError(path, err);
  }
  Status done =
      CommitTemp(out, temp, path, target.value(), bytes, existed ? &old : nullptr, options);
  if (!done)
    ::unlink(temp.c_str());
  ClearPendingTemp();
  if (done && options.sync)
    SyncFolder(FolderOf(target.value()));
  return done;
}

}  // namespace platform
