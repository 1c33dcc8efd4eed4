#include "platform/ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/Fd.h"

namespace platform {

Result<std::string> ReadFileBytes(const std::string& path) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.fd < 0)
    return ErrorOf(Op::kOpen, path, errno);
  struct stat st;
  if (::fstat(file.fd, &st) != 0)
    return ErrorOf(Op::kOpen, path, errno);
  if (S_ISDIR(st.st_mode))
    return ErrorOf(Op::kOpen, path, EISDIR);
  if (!S_ISREG(st.st_mode))
    return Error{Op::kOpen, path, 0, "Not a regular file", {}};
  // One byte more than the file's size, so that a single read both fills the buffer and shows
  // the end of the file: a read that returns exactly the size asked no more. A file that grows
  // meanwhile is read on to its end.
  const size_t size = static_cast<size_t>(st.st_size);
  std::string bytes;
  bytes.resize(size + 1);
  size_t got = 0;
  for (;;) {
    if (got == bytes.size())
      bytes.resize(got + std::max<size_t>(65536, got / 2));
    ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return ErrorOf(Op::kOpen, path, errno);
    }
    if (n == 0)
      break;
    got += static_cast<size_t>(n);
    if (got == size && got < bytes.size())
      break;
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace platform
