#include "platform/OpenFiles.h"

#include "platform/Files.h"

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
