#include "platform/ReadFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/Fd.h"

namespace platform {

namespace {

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Room for making the breaks of a page CR LF where it lies (one more byte for each lone CR or
// LF; a page of lines that average 16 bytes or more fits). Memory that is never written to is
// never made resident, so the room costs nothing on pages that need none.
size_t BreakRoom(size_t size) {
  return size / 16 + 64;
}

// Asks for transparent huge pages (2 MB) for the 2 MB-aligned part of a large, freshly
// allocated buffer, before anything is written to it: filling 100 MB then takes 50 page faults
// instead of 25,600. Only advice; where the kernel gives none, the buffer works as before.
void AdviseHugePages(std::string& bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (bytes.capacity() < 4 * kHuge)
    return;
  const auto start = reinterpret_cast<uintptr_t>(bytes.data());
  const uintptr_t from = (start + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = (start + bytes.capacity()) & ~(kHuge - 1);
  if (to > from)
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

Status ReadAll(int fd, const std::string& path, size_t size, std::string& bytes) {
  // One byte more than the file's size, so that a single read both fills the buffer and shows
  // the end of the file: a read that returns exactly the size asked no more. A file that grows
  // meanwhile is read on to its end. Only the part of the buffer beyond its current size is
  // zeroed by the resize, and a buffer too small is replaced without copying what it held.
  if (bytes.capacity() < size + 1) {
    bytes.clear();
    bytes.shrink_to_fit();
    bytes.reserve(size + 1 + BreakRoom(size));
    AdviseHugePages(bytes);
  }
  bytes.resize(size + 1);
  size_t got = 0;
  for (;;) {
    if (got == bytes.size())
      bytes.resize(got + std::max<size_t>(65536, got / 2));
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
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
  return {};
}

}  // namespace

FileStamp StampOf(const struct stat& st) {
  FileStamp stamp;
  stamp.dev = st.st_dev;
  stamp.ino = st.st_ino;
  stamp.size = st.st_size;
  stamp.mtime = st.st_mtim;
  stamp.ctime = st.st_ctim;
  stamp.links = st.st_nlink;
  stamp.mode = st.st_mode;
  stamp.uid = st.st_uid;
  stamp.gid = st.st_gid;
  return stamp;
}

bool FileStamp::SameVersionAs(const FileStamp& other, Agreeing on) const {
  if (!SameFileAs(other) || size != other.size || !SameTime(mtime, other.mtime))
    return false;
  switch (on) {
    case Agreeing::kContent:
      return true;
    case Agreeing::kAndAccess:
      return mode == other.mode && uid == other.uid && gid == other.gid;
    case Agreeing::kEverything:
      return SameTime(ctime, other.ctime);
  }
  return false;
}

Result<std::string> ReadFileBytes(const std::string& path, FileStamp* stamp) {
  std::string bytes;
  if (Status read = ReadFileInto(path, bytes, stamp); !read)
    return read.error();
  return bytes;
}

Status ReadFileInto(const std::string& path, std::string& bytes, FileStamp* stamp) {
  bool named_directly = false;
  const int fd = OpenForReading(path, named_directly);
  if (fd < 0)
    return ErrorOf(Op::kOpen, path, errno);
  return ReadOpened(fd, path, named_directly, bytes, stamp);
}

int OpenForReading(const std::string& path, bool& named_directly) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // Opened without following a last name that is a link first, which costs nothing for a
  // plain file and tells a save that it need not ask where the path leads; a link (ELOOP)
  // is opened again, followed, and then fails or not as it always did.
  int fd = ::open(path.c_str(), kFlags | O_NOFOLLOW);
  named_directly = fd >= 0;
  if (fd < 0 && errno == ELOOP)
    fd = ::open(path.c_str(), kFlags);
  return fd;
}

namespace {

// ReadOpened but for the close.
Status ReadOpenFile(int fd, const std::string& path, bool named_directly, std::string& bytes,
                    FileStamp* stamp, bool ask_attributes = false) {
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return ErrorOf(Op::kOpen, path, errno);
  if (S_ISDIR(st.st_mode))
    return ErrorOf(Op::kOpen, path, EISDIR);
  if (!S_ISREG(st.st_mode))
    return Error{Op::kOpen, path, 0, "Not a regular file", {}};
  if (stamp != nullptr) {
    *stamp = StampOf(st);
    stamp->named_directly = named_directly;
    // After the status, so that an attribute added since the list changes the ctime read.
    if (ask_attributes)
      stamp->no_extended_attributes = ::flistxattr(fd, nullptr, 0) == 0;
  }
  // A page larger than memory (a sparse file of 200 GB, say) fails alone, naming itself.
  try {
    return ReadAll(fd, path, static_cast<size_t>(st.st_size), bytes);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return Error{Op::kOpen, path, ENOMEM, "too large to hold in memory", {}};
}

}  // namespace

Status ReadOpened(int fd, const std::string& path, bool named_directly, std::string& bytes,
                  FileStamp* stamp) {
  const Fd owned(fd);
  return ReadOpenFile(owned.get(), path, named_directly, bytes, stamp);
}

Status ReadOpenedAskingAttributes(int fd, const std::string& path, std::string& bytes,
                                  FileStamp* stamp) {
  const Fd owned(fd);
  return ReadOpenFile(owned.get(), path, true, bytes, stamp, true);
}

std::string_view NotTextReason(std::string_view bytes) {
  const auto starts = [&](std::string_view mark) { return bytes.starts_with(mark); };
  using namespace std::string_view_literals;
  if (starts("\xFF\xFE\0\0"sv) || starts("\0\0\xFE\xFF"sv))
    return "it is UTF-32 text (it starts with a byte-order mark)";
  if (starts("\xFF\xFE"sv) || starts("\xFE\xFF"sv))
    return "it is UTF-16 text (it starts with a byte-order mark)";
  if (std::memchr(bytes.data(), '\0', bytes.size()) != nullptr)
    return "it holds a NUL byte, so it is not text";
  return {};
}

std::optional<size_t> SizeAtName(const std::string& path) noexcept {
  struct stat st;
  if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0;
}

}  // namespace platform
