#include "platform/OpenFiles.h"

#include "platform/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Attributes.h"

namespace platform {

Result<FileStamp> StampOfOpenFile(int fd, const std::string& shown) {
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return ErrorOf(Op::kOpen, shown, errno);
  return StampOf(st);
}

Status WriteAllTo(int fd, std::string_view bytes, const std::string& shown, size_t* taken) {
  Status written = WriteAll(fd, bytes, taken);
  if (written)
    return {};
  Error error = written.error();
  error.path = shown;
  return error;
}

Result<Fd> OpenOrMakeFileEntry(int dir, const std::string& name, mode_t mode,
                               const std::string& shown) {
  Fd fd(::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!fd)
    return ErrorOf(Op::kOpen, shown, errno);
  return fd;
}

Status LockOpenFile(int fd, bool wait, const std::string& shown) {
  while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    if (errno != EINTR)
      return ErrorOf(Op::kOpen, shown, errno);
  }
  return {};
}

Result<std::string> ReadOpenFile(int fd, size_t most, const std::string& shown) {
  std::string bytes(most, '\0');
  size_t got = 0;
  while (got < most) {
    const ssize_t n = ::pread(fd, bytes.data() + got, most - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return ErrorOf(Op::kOpen, shown, errno);
    if (n == 0)
      break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

Status RewriteOpenFile(int fd, std::string_view bytes, const std::string& shown) {
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
    return ErrorOf(Op::kWrite, shown, errno);
  return WriteAllTo(fd, bytes, shown);
}

Status FlushData(int fd, const std::string& shown) {
  if (::fdatasync(fd) != 0)
    return ErrorOf(Op::kWrite, shown, errno);
  return {};
}

Status FlushAll(int fd, const std::string& shown) {
  if (::fsync(fd) != 0)
    return ErrorOf(Op::kWrite, shown, errno);
  return {};
}

Status SetOwnerAndMode(int fd, uid_t uid, gid_t gid, mode_t mode, const std::string& shown) {
  if (::fchown(fd, uid, gid) != 0 || ::fchmod(fd, mode) != 0)
    return ErrorOf(Op::kWrite, shown, errno);
  return {};
}

Result<FileToCopy> FileToCopy::Open(const Place& at) {
  Fd fd(OpenPlacedForReading(at));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0)
    return ErrorOf(Op::kOpen, at.path, errno);
  return FileToCopy(std::move(fd), st);
}

Status FileToCopy::CopyBytesTo(int to, const std::string& shown) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return ErrorOf(Op::kWrite, shown, errno);
    }
    if (n == 0)
      return {};
    if (Status s = WriteAllTo(to, {buffer, static_cast<size_t>(n)}, shown); !s)
      return s;
  }
}

Status FileToCopy::GiveStatusTo(int to, const std::string& from, const std::string& shown) const {
  struct stat now;
  if (::fstat(to, &now) != 0)
    return ErrorOf(Op::kWrite, shown, errno);
  bool dropped = false;
  if (Status s = CopyAttributes(to, now, status_, from, dropped); !s)
    return s;
  const struct timespec times[2] = {status_.st_atim, status_.st_mtim};
  if (::futimens(to, times) != 0)
    return ErrorOf(Op::kWrite, shown, errno);
  return {};
}

}  // namespace platform
