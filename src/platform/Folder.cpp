#include "platform/Folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "platform/PathText.h"
#include "text/Ascii.h"

namespace platform {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// What a new file in the open folder `fd` may inherit: nothing when the folder has no default
// ACL (or its file system holds none); anything else, an error included, is left to be asked
// of each new file.
Folder::DefaultAcl DefaultAclOf(int fd) {
  if (::fgetxattr(fd, "system.posix_acl_default", nullptr, 0) >= 0)
    return Folder::DefaultAcl::kMaybe;
  const int err = errno;
  if (err == ENODATA || err == ENOTSUP || err == EOPNOTSUPP)
    return Folder::DefaultAcl::kNone;
  return Folder::DefaultAcl::kMaybe;
}

// The file type that a listing's d_type gives, as st_mode bits, or 0 when it gives none.
mode_t TypeOf(unsigned char d_type) {
  switch (d_type) {
    case DT_REG:
      return S_IFREG;
    case DT_DIR:
      return S_IFDIR;
    case DT_LNK:
      return S_IFLNK;
    case DT_FIFO:
      return S_IFIFO;
    case DT_SOCK:
      return S_IFSOCK;
    case DT_CHR:
      return S_IFCHR;
    case DT_BLK:
      return S_IFBLK;
    default:
      return 0;
  }
}

struct CloseDir {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Reads the folder open as `fd`, which it takes over, naming `path` in an error.
Result<FolderListing> ReadEntries(int fd, const std::string& path) {
  Fd owned(fd);
  if (!owned)
    return ErrorOf(Op::kOpen, path, errno);
  std::unique_ptr<DIR, CloseDir> dir(::fdopendir(owned.get()));
  if (!dir)
    return ErrorOf(Op::kOpen, path, errno);
  owned.Release();  // the DIR closes it
  std::vector<FolderEntry> entries;
  while (const struct dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..")
      entries.push_back({std::string(name), TypeOf(e->d_type)});
  }
  return FolderListing(std::move(entries));
}

}  // namespace

Folder::Folder(Folder&& other) noexcept
    : fd_(std::move(other.fd_)),
      path_(std::move(other.path_)),
      readable_(other.readable_),
      default_acl_(other.default_acl_.load()),
      copy_unflushed_(other.copy_unflushed_.load()) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
    readable_ = other.readable_;
    default_acl_ = other.default_acl_.load();
    copy_unflushed_ = other.copy_unflushed_.load();
  }
  return *this;
}

Folder::DefaultAcl Folder::default_acl() const {
  DefaultAcl known = default_acl_.load(std::memory_order_relaxed);
  if (known == DefaultAcl::kUnknown) {
    known = fd_ ? DefaultAclOf(fd_.get()) : DefaultAcl::kMaybe;
    default_acl_.store(known, std::memory_order_relaxed);
  }
  return known;
}

Result<Folder> OpenFolderFollowingLinks(const std::string& path) {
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
    // Each name is one step down: "..", "." and "" are none, and a NUL would cut the name the
    // system sees ("..\0x" is "..").
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos)
      return Error{Op::kOpen,
                   Join(current.path(), part),
                   EINVAL,
                   "it is no name of a folder below (\"\", \".\", \"..\" or a NUL byte)",
                   {}};
    std::string path = Join(current.path(), part);
    const int fd = ::openat(current.fd(), part.c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd < 0)
      return ErrorOf(Op::kOpen, path, errno);
    current = Folder(fd, std::move(path));
  }
  return current;
}

Result<Folder> OpenFolderToSaveIn(const std::string& path) {
  const char* at = path.empty() ? "." : path.c_str();
  const int fd = ::open(at, kFolderFlags);
  if (fd >= 0)
    return Folder(fd, path, true, DefaultAclOf(fd));
  if (errno == EACCES) {
    // A folder we may write in but not list (mode 0300) is still worked in by its descriptor;
    // it cannot be flushed, as it could not be before.
    const int named = ::open(at, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (named >= 0)
      return Folder(named, path, false, Folder::DefaultAcl::kMaybe);
  }
  return ErrorOf(Op::kOpen, path, errno);
}

FolderListing::FolderListing(std::vector<FolderEntry> entries) : entries_(std::move(entries)) {
  std::sort(entries_.begin(), entries_.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  for (size_t i = 0; i < entries_.size(); ++i)
    folded_[text::LowerCase(entries_[i].name)].push_back(i);
}

std::optional<size_t> FolderListing::IndexOf(std::string_view name) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const FolderEntry& e, std::string_view n) { return e.name < n; });
  if (it == entries_.end() || it->name != name)
    return std::nullopt;
  return static_cast<size_t>(it - entries_.begin());
}

const std::vector<size_t>& FolderListing::Folded(const std::string& lowered) const {
  static const std::vector<size_t> kNone;
  auto it = folded_.find(lowered);
  return it == folded_.end() ? kNone : it->second;
}

std::vector<std::string> FolderListing::NamesMatching(const std::string& lowered) const {
  std::vector<std::string> names;
  for (size_t i : Folded(lowered))
    names.push_back(entries_[i].name);
  return names;
}

Result<FolderListing> ListFolder(const Folder& folder) {
  // A descriptor of its own, read from the start, so that the folder's stays as it was.
  return ReadEntries(::openat(folder.fd(), ".", kFolderFlags), folder.path());
}

Result<FolderListing> ListFolderAt(const std::string& path) {
  return ReadEntries(::open(path.empty() ? "." : path.c_str(), kFolderFlags), path);
}

}  // namespace platform
