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

// Walks the open folder, adding what it finds to `out`.
void Walk(const Folder& folder, const std::string& root,
          const std::function<bool(const std::string&)>& wanted, Expansion& out) {
  Result<FolderListing> listing = ListFolder(folder);
  if (!listing) {
    out.passed.push_back({folder.path(), listing.error().Reason(), true});
    return;
  }
  for (const FolderEntry& e : listing.value().entries()) {
    const std::string& name = e.name;
    const std::string full = Join(folder.path(), name);
    // The entry's own type (a link not followed), as the folder's listing gives it on most
    // file systems; only where it does not is the entry asked.
    struct stat st;
    if (e.type != 0)
      st.st_mode = e.type;
    else if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;  // gone meanwhile
    if ((S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && IsTemporaryName(name)) {
      out.passed.push_back({full, "left over from an interrupted run; remove it"});
    } else if (S_ISLNK(st.st_mode)) {
      out.passed.push_back({full, "a symbolic link, which a folder run does not follow"});
      out.links.push_back({full, root});
    } else if (S_ISDIR(st.st_mode)) {
      const int sub =
          ::openat(folder.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0)
        out.passed.push_back({full, std::strerror(errno), true});
      else
        Walk(Folder(sub, full), root, wanted, out);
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
    Result<Folder> folder = path.empty() ? Result<Folder>(ErrorOf(Op::kOpen, path, ENOENT))
                                         : OpenFolderFollowingLinks(path);
    if (!folder) {
      out.files.push_back({path, ""});
      continue;
    }
    const auto root = std::make_shared<const Folder>(std::move(folder).value());
    Expansion found;
    Walk(*root, path, wanted, found);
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
