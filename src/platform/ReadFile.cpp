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
#include "platform/Resources.h"
#include "text/TextForm.h"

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

// Reads up to text::kFirstBlock bytes of the file into `block`; how many, or -1 with errno set.
ssize_t ReadFirstBlock(int fd, char (&block)[text::kFirstBlock]) {
  size_t got = 0;
  while (got < sizeof block) {
    const ssize_t n = ::read(fd, block + got, sizeof block - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return -1;
    if (n == 0)
      break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Pages from this size on are held against the memory the process may still take before
// their buffer is asked for: the question costs a read of /proc, too much for every page, and
// a buffer of a smaller page that cannot be had still fails as one too large.
constexpr size_t kAskMemoryFrom = size_t{64} << 20;

bool FitsInMemory(size_t size) {
  if (size < kAskMemoryFrom)
    return true;
  const std::optional<std::uint64_t> available = MemoryAvailable(0);
  return !available || size + BreakRoom(size) < *available;
}

// Reads the file from where its first bytes, `had`, end; `ended` when the end of the file was
// met right after them.
Status ReadAll(int fd, const std::string& path, size_t size, std::string& bytes,
               std::string_view had = {}, bool ended = false) {
  // One byte more than the file's size, so that a single read both fills the buffer and shows
  // the end of the file: a read that returns exactly the size asked no more. A file that grows
  // meanwhile is read on to its end. Only the part of the buffer beyond its current size is
  // zeroed by the resize, and a buffer too small is replaced without copying what it held.
  size = std::max(size, had.size());
  if (bytes.capacity() < size + 1) {
    bytes.clear();
    bytes.shrink_to_fit();
    bytes.reserve(size + 1 + BreakRoom(size));
    AdviseHugePages(bytes);
  }
  bytes.resize(size + 1);
  had.copy(bytes.data(), had.size());
  size_t got = had.size();
  if (ended) {
    bytes.resize(got);
    return {};
  }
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

Result<std::string> ReadFileBytes(const std::string& path, FileStamp* stamp, Reading reading) {
  std::string bytes;
  if (Status read = ReadFileInto(path, bytes, stamp, reading); !read)
    return read.error();
  return bytes;
}

Status ReadFileInto(const std::string& path, std::string& bytes, FileStamp* stamp,
                    Reading reading) {
  bool named_directly = false;
  const int fd = OpenForReading(path, named_directly);
  if (fd < 0)
    return ErrorOf(Op::kOpen, path, errno);
  return ReadOpened(fd, path, named_directly, bytes, stamp, reading);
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

// The file's bytes from its current offset: for a text-only read, only its first block when
// that shows a binary file.
Status ReadContent(int fd, const std::string& path, size_t size, std::string& bytes,
                   Reading reading) {
  if (reading == Reading::kWhole) {
    if (!FitsInMemory(size))
      return TooLargeToHold(path);
    return ReadAll(fd, path, size, bytes);
  }
  char block[text::kFirstBlock];
  const ssize_t got = ReadFirstBlock(fd, block);
  if (got < 0)
    return ErrorOf(Op::kOpen, path, errno);
  const std::string_view first(block, static_cast<size_t>(got));
  if (text::FormOf(first) == text::TextForm::kBinary) {
    bytes.assign(first);
    return {};
  }
  if (!FitsInMemory(size))
    return TooLargeToHold(path);
  return ReadAll(fd, path, size, bytes, first, first.size() < sizeof block);
}

// ReadOpened but for the close.
Status ReadOpenFile(int fd, const std::string& path, bool named_directly, std::string& bytes,
                    FileStamp* stamp, Reading reading, bool ask_attributes = false) {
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
    return ReadContent(fd, path, static_cast<size_t>(st.st_size), bytes, reading);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return TooLargeToHold(path);
}

}  // namespace

Status ReadOpened(int fd, const std::string& path, bool named_directly, std::string& bytes,
                  FileStamp* stamp, Reading reading) {
  const Fd owned(fd);
  return ReadOpenFile(owned.get(), path, named_directly, bytes, stamp, reading);
}

Status ReadOpenedAskingAttributes(int fd, const std::string& path, std::string& bytes,
                                  FileStamp* stamp, Reading reading) {
  const Fd owned(fd);
  return ReadOpenFile(owned.get(), path, true, bytes, stamp, reading, true);
}

std::optional<size_t> SizeAtName(const std::string& path) noexcept {
  struct stat st;
  if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0;
}

}  // namespace platform
