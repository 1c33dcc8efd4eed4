#include "vcl/FileSys.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "vcl/Classes.h"
#include "vcl/SysUtils.h"

namespace vcl {

namespace {

std::atomic<bool> g_sync_on_save{true};

// The temporary file of the save in progress, for the signal handler to remove.
char g_pending_temp[PATH_MAX + 1];
volatile sig_atomic_t g_pending = 0;

std::string ErrnoText(int err) {
  return std::strerror(err);
}

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0)
      ::close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

std::string OpenMessage(const std::string& path) {
  return "Cannot open file " + path;
}
std::string CreateMessage(const std::string& path) {
  return "Cannot create file " + path;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty())
    return name;
  if (folder.back() == '/')
    return folder + name;
  return folder + "/" + name;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// ".<name><suffix>", built by appending (GCC 12 at -O3 warns falsely about the + chain).
std::string HiddenName(const std::string& name, const char* suffix) {
  std::string hidden;
  hidden.reserve(1 + name.size() + std::strlen(suffix));
  hidden.append(1, '.').append(name).append(suffix);
  return hidden;
}

std::string UniqueSibling(const std::string& path, const char* tag) {
  static std::mt19937_64 rng{std::random_device{}()};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%s-%012llx", tag,
                static_cast<unsigned long long>(rng() & 0xffffffffffffULL));
  // The name is shortened where the whole would be longer than a name may be; otherwise a page
  // with a long name could be read but never saved.
  // Names up to 143 bytes fit on every file system in use (eCryptfs allows the fewest), so
  // only a longer one asks the file system for its limit.
  const std::string folder = FolderOf(path);
  const size_t fixed = 1 + std::strlen(suffix);
  if (fixed + NameOf(path).size() <= 143)
    return Join(folder, HiddenName(NameOf(path), suffix));
  long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (name_max <= 0)
    name_max = NAME_MAX;
  const size_t limit = static_cast<size_t>(name_max);
  const size_t room = limit > fixed ? limit - fixed : 0;
  return Join(folder, HiddenName(NameOf(path).substr(0, room), suffix));
}

void SetPendingTemp(const std::string& path) {
  g_pending = 0;
  size_t n = std::min(path.size(), static_cast<size_t>(PATH_MAX));
  std::memcpy(g_pending_temp, path.data(), n);
  g_pending_temp[n] = '\0';
  g_pending = 1;
}

void ClearPendingTemp() {
  g_pending = 0;
}

void RemoveTempAndReraise(int sig) {
  if (g_pending)
    ::unlink(g_pending_temp);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Where a save must write: the final target of a symbolic link, or the path itself.
// `old` receives the path's own status when it is no link, which saves asking again.
std::string SaveTarget(const std::string& path, struct stat& old, bool& have_old) {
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
    throw EFCreateError(CreateMessage(path), ErrnoText(errno));
  return real.get();
}

void WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throw EWriteError("Stream write error", ErrnoText(errno));
    }
    if (n == 0)
      throw EWriteError("Stream write error", ErrnoText(ENOSPC));
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// Gives the new file the old file's owner, group and mode. The owner goes first because
// changing it clears the set-user-ID bit. A user who may not give the file away still keeps
// the group where allowed.
void CopyOwnership(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Not a member of the group: the new file keeps ours.
    }
  }
  if (::fchmod(fd, old.st_mode & 07777) != 0) {
    throw EWriteError("Stream write error", ErrnoText(errno));
  }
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

std::vector<std::string> EntriesMatching(const std::string& folder, const std::string& lowered) {
  std::vector<std::string> found;
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir)
    return found;
  while (struct dirent* e = ::readdir(dir.get())) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..")
      continue;
    if (name.size() == lowered.size() && LowerCase(name) == lowered)
      found.emplace_back(name);
  }
  return found;
}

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

}  // namespace

std::string ReadFileBytes(const std::string& path) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.fd < 0)
    throw EFOpenError(OpenMessage(path), ErrnoText(errno));
  struct stat st;
  if (::fstat(file.fd, &st) != 0)
    throw EFOpenError(OpenMessage(path), ErrnoText(errno));
  if (!S_ISREG(st.st_mode)) {
    throw EFOpenError(OpenMessage(path),
                      S_ISDIR(st.st_mode) ? ErrnoText(EISDIR) : "Not a regular file");
  }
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
      throw EFOpenError(OpenMessage(path), ErrnoText(errno));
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

void WriteFileSafely(const std::string& path, std::string_view bytes) {
  struct stat old;
  bool existed = false;
  const std::string target = SaveTarget(path, old, existed);
  if (!existed)
    existed = ::stat(target.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode)) {
    throw EFCreateError(CreateMessage(path),
                        S_ISDIR(old.st_mode) ? ErrnoText(EISDIR) : "Not a regular file");
  }
  if (!existed && errno != ENOENT)
    throw EFCreateError(CreateMessage(path), ErrnoText(errno));

  const std::string temp = UniqueSibling(target, "quillbrook");
  SetPendingTemp(temp);
  Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
  if (out.fd < 0) {
    int err = errno;
    ClearPendingTemp();
    throw EFCreateError(CreateMessage(path), ErrnoText(err));
  }
  try {
    WriteAll(out.fd, bytes);
    if (g_sync_on_save && ::fsync(out.fd) != 0) {
      throw EWriteError("Stream write error", ErrnoText(errno));
    }
    if (existed) {
      CopyOwnership(out.fd, old);
    } else if (::fchmod(out.fd, 0666 & ~CurrentUmask()) != 0) {
      throw EWriteError("Stream write error", ErrnoText(errno));
    }
    if (::close(out.release()) != 0)
      throw EWriteError("Stream write error", ErrnoText(errno));
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      throw EFCreateError(CreateMessage(path), ErrnoText(errno));
    }
  } catch (...) {
    ::unlink(temp.c_str());
    ClearPendingTemp();
    throw;
  }
  ClearPendingTemp();
  if (g_sync_on_save)
    SyncFolder(FolderOf(target));
}

void SetSyncOnSave(bool sync) {
  g_sync_on_save = sync;
}

std::string ResolveCaseInsensitive(const std::string& listed, const std::string& lowered) {
  if (Exists(listed))
    return listed;
  if (Exists(lowered))
    return lowered;
  std::string current = lowered.starts_with('/') ? "/" : "";
  size_t pos = 0;
  while (pos <= lowered.size()) {
    size_t slash = lowered.find('/', pos);
    if (slash == std::string::npos)
      slash = lowered.size();
    std::string part = lowered.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty())
      continue;
    std::string exact = Join(current, part);
    if (Exists(exact)) {
      current = exact;
      continue;
    }
    std::vector<std::string> matches = EntriesMatching(current, part);
    if (matches.empty())
      throw EFOpenError(OpenMessage(lowered), ErrnoText(ENOENT));
    if (matches.size() > 1) {
      std::string names;
      for (const std::string& m : matches)
        names += (names.empty() ? "" : ", ") + Join(current, m);
      throw EFOpenError(
          OpenMessage(lowered) + ": several files match it regardless of case: " + names,
          "ambiguous letter case");
    }
    current = Join(current, matches.front());
  }
  return current;
}

int MoveFileNoReplace(const std::string& from, const std::string& to) {
  int err = RenameExclusive(from, to);
  if (err != EEXIST || !SameFile(from, to))
    return err;
  // The target is this very file under another case: go through a name of our own.
  const std::string temp = UniqueSibling(from, "rename");
  err = RenameExclusive(from, temp);
  if (err != 0)
    return err;
  err = RenameExclusive(temp, to);
  if (err != 0)
    RenameExclusive(temp, from);
  return err;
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

void IgnoreFileSizeSignal() {
  std::signal(SIGXFSZ, SIG_IGN);
}

void RemoveTemporaryFileOnSignal() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    std::signal(sig, RemoveTempAndReraise);
}

}  // namespace vcl
