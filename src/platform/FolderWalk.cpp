#include "platform/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>

#include "platform/PathText.h"
#include "platform/TempFiles.h"
#include "text/Ascii.h"

namespace platform {

namespace {

constexpr std::array<std::string_view, 6> kCompressed = {".gz",  ".br", ".zst",
                                                         ".bz2", ".xz", ".zip"};

struct CloseDir {
  void operator()(DIR* d) const { ::closedir(d); }
};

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

// Walks the folder open as `fd` (named `path`), adding what it finds to `out`.
void Walk(int fd, const std::string& path, const std::string& root,
          const std::function<bool(const std::string&)>& wanted, Expansion& out) {
  std::unique_ptr<DIR, CloseDir> dir(::fdopendir(fd));
  if (!dir) {
    out.passed.push_back({path, std::strerror(errno), true});
    ::close(fd);
    return;
  }
  while (struct dirent* e = ::readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    const std::string full = Join(path, name);
    // The entry's own type (a link not followed), as the folder's listing gives it on most
    // file systems; only where it does not is the entry asked.
    struct stat st;
    if (const mode_t type = TypeOf(e->d_type); type != 0)
      st.st_mode = type;
    else if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;  // gone meanwhile
    if ((S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && IsTemporaryName(name)) {
      out.passed.push_back({full, "left over from an interrupted run; remove it"});
    } else if (S_ISLNK(st.st_mode)) {
      out.passed.push_back({full, "a symbolic link, which a folder run does not follow"});
      out.links.push_back({full, root});
    } else if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(::dirfd(dir.get()), name.c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0)
        out.passed.push_back({full, std::strerror(errno), true});
      else
        Walk(sub, full, root, wanted, out);
    } else if (S_ISREG(st.st_mode) && wanted(name)) {
      out.files.push_back({full, root});
    }
  }
}

}  // namespace

bool IsPageName(const std::string& name) {
  const std::string lower = text::LowerCase(name);
  for (std::string_view suffix : kCompressed) {
    if (lower.ends_with(suffix))
      return false;
  }
  size_t dot = name.find('.');
  return dot != std::string::npos && lower.find("htm", dot + 1) != std::string::npos;
}

Expansion ExpandPaths(const std::vector<std::string>& paths,
                      const std::function<bool(const std::string& name)>& wanted) {
  Expansion out;
  for (const std::string& path : paths) {
    // A PATH the user named is followed, a link to a folder included.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      out.files.push_back({path, ""});
      continue;
    }
    Expansion found;
    Walk(fd, path, path, wanted, found);
    std::sort(found.files.begin(), found.files.end(),
              [](const ListedFile& a, const ListedFile& b) { return a.path < b.path; });
    std::sort(found.passed.begin(), found.passed.end(),
              [](const Passed& a, const Passed& b) { return a.path < b.path; });
    std::sort(found.links.begin(), found.links.end(),
              [](const ListedFile& a, const ListedFile& b) { return a.path < b.path; });
    std::move(found.files.begin(), found.files.end(), std::back_inserter(out.files));
    std::move(found.passed.begin(), found.passed.end(), std::back_inserter(out.passed));
    std::move(found.links.begin(), found.links.end(), std::back_inserter(out.links));
  }
  return out;
}

}  // namespace platform
