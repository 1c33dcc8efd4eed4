#include "platform/FolderWalk.h"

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

#include "platform/Folder.h"
#include "platform/PathText.h"
#include "platform/TempFiles.h"
#include "text/Ascii.h"

namespace platform {

namespace {

constexpr std::array<std::string_view, 6> kCompressed = {".gz",  ".br", ".zst",
                                                         ".bz2", ".xz", ".zip"};

constexpr int kDescend = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr const char* kReplaced = "moved or replaced by another program during the walk";

// Which file a folder was, so that it can be reached again by name and known for the same.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const Identity&) const = default;
};

// A folder on the way from the root to the one being walked, as its parent's listing saw it.
struct Level {
  std::string name;
  Identity id;
};

// A subfolder found by a listing, to be walked once the listing's files are taken.
struct Subfolder {
  std::string name;
  std::string path;
  Identity id;
};

// The folder `name` in `parent`, opened with no link followed, provided it is still the folder
// `id`. Fails with the reason it is passed over.
Result<Folder> OpenSameFolder(const Folder& parent, const std::string& name,
                              const std::string& path, Identity id) {
  const int fd = ::openat(parent.fd(), name.c_str(), kDescend);
  if (fd < 0)
    return ErrorOf(Op::kOpen, path, errno);
  Folder folder(fd, path);
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return ErrorOf(Op::kOpen, path, errno);
  if (Identity{st.st_dev, st.st_ino} != id)
    return Error{Op::kOpen, path, 0, kReplaced, {}};
  return folder;
}

// A walk below one folder the user named. It holds the root open, and at any time one folder
// below it (with, for a moment, its parent or a child): a folder is closed once its listing is
// read, and the next level is reached again from its parent by name, with no link followed and
// the same device and inode as the listing saw. So a walk needs the same few descriptors at
// any depth, and never goes where a link or a swapped folder would take it.
class Walker {
 public:
  Walker(const Folder& root, const std::string& root_path,
         const std::function<bool(const std::string&)>& wanted, Expansion& out)
      : root_(root), root_path_(root_path), wanted_(wanted), out_(out) {}

  void Run() {
    struct stat st;
    if (::fstat(root_.fd(), &st) != 0) {
      out_.passed.push_back({root_.path(), std::strerror(errno), true});
      return;
    }
    levels_.push_back({{}, {st.st_dev, st.st_ino}});
    Folder top = Reach(root_.path());
    if (top.fd() < 0)
      return;
    Walk(std::move(top));
  }

 private:
  // Walks the open folder `here`, the last of levels_. Returns a descriptor of its parent
  // opened through "..", to be checked by the caller, or -1.
  int Walk(Folder here) {
    const std::string path = here.path();
    std::vector<Subfolder> subfolders;
    if (!TakeListing(here, subfolders))
      return -1;
    for (const Subfolder& sub : subfolders) {
      if (here.fd() < 0) {
        here = Reach(path);
        if (here.fd() < 0)
          return -1;
      }
      Result<Folder> below = OpenSameFolder(here, sub.name, sub.path, sub.id);
      if (!below) {
        out_.passed.push_back({sub.path, below.error().Reason(), true});
        continue;
      }
      here = Folder();
      levels_.push_back({sub.name, sub.id});
      Folder up(Walk(std::move(below).value()), path);
      levels_.pop_back();
      if (up.fd() >= 0 && IdentityOf(up) == levels_.back().id)
        here = std::move(up);
    }
    if (here.fd() < 0 || levels_.size() == 1)
      return -1;
    return ::openat(here.fd(), "..", kDescend);
  }

  // Reads the folder's listing and adds its files, links and leftovers to out_; its folders go
  // to `subfolders`, each with its identity as asked now. False when it cannot be read.
  bool TakeListing(const Folder& here, std::vector<Subfolder>& subfolders) {
    Result<FolderListing> listing = ListFolder(here);
    if (!listing) {
      out_.passed.push_back({here.path(), listing.error().Reason(), true});
      return false;
    }
    for (const FolderEntry& e : listing.value().entries()) {
      const std::string& name = e.name;
      const std::string full = Join(here.path(), name);
      // The entry's own type (a link not followed), as the folder's listing gives it on most
      // file systems; a folder, and an entry the listing does not type, is asked.
      struct stat st;
      st.st_mode = e.type;
      if ((e.type == 0 || e.type == S_IFDIR) &&
          ::fstatat(here.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        continue;  // gone meanwhile
      if ((S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && IsTemporaryName(name)) {
        out_.passed.push_back({full, "left over from an interrupted run; remove it"});
      } else if (S_ISLNK(st.st_mode)) {
        out_.passed.push_back({full, "a symbolic link, which a folder run does not follow"});
        out_.links.push_back({full, root_path_});
      } else if (S_ISDIR(st.st_mode)) {
        subfolders.push_back({name, full, {st.st_dev, st.st_ino}});
      } else if (S_ISREG(st.st_mode) && wanted_(name)) {
        out_.files.push_back({full, root_path_});
      }
    }
    return true;
  }

  // The folder of the last of levels_, at `path`, opened again from the root one name at a
  // time, each the folder it was. When it cannot be, it is passed over with the reason.
  Folder Reach(const std::string& path) {
    const int fd = ::fcntl(root_.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      out_.passed.push_back({path, std::strerror(errno), true});
      return {};
    }
    Folder at(fd, root_.path());
    for (size_t k = 1; k < levels_.size(); ++k) {
      Result<Folder> below =
          OpenSameFolder(at, levels_[k].name, Join(at.path(), levels_[k].name), levels_[k].id);
      if (!below) {
        out_.passed.push_back({path, below.error().Reason(), true});
        return {};
      }
      at = std::move(below).value();
    }
    return at;
  }

  static Identity IdentityOf(const Folder& folder) {
    struct stat st;
    if (::fstat(folder.fd(), &st) != 0)
      return {};
    return {st.st_dev, st.st_ino};
  }

  const Folder& root_;
  const std::string& root_path_;
  const std::function<bool(const std::string&)>& wanted_;
  Expansion& out_;
  std::vector<Level> levels_;  // from the root down to the folder being walked
};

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
    Result<Folder> folder = path.empty() ? Result<Folder>(ErrorOf(Op::kOpen, path, ENOENT))
                                         : OpenFolderFollowingLinks(path);
    if (!folder) {
      out.files.push_back({path, ""});
      continue;
    }
    const auto root = std::make_shared<const Folder>(std::move(folder).value());
    Expansion found;
    Walker(*root, path, wanted, found).Run();
    for (ListedFile& f : found.files)
      f.root_folder = root;
    for (ListedFile& f : found.links)
      f.root_folder = root;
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
