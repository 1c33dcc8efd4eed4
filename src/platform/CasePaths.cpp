#include "platform/CasePaths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#include "platform/PathText.h"

namespace platform {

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

std::vector<std::string> FolderListings::Matching(const std::string& folder,
                                                  const std::string& lowered) {
  const std::string path = folder.empty() ? "." : folder;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return {};
  auto [it, fresh] = folders_.try_emplace({st.st_dev, st.st_ino});
  if (fresh) {
    ++reads_;
    struct CloseDir {
      void operator()(DIR* d) const { ::closedir(d); }
    };
    std::unique_ptr<DIR, CloseDir> dir(::opendir(path.c_str()));
    while (dir) {
      struct dirent* e = ::readdir(dir.get());
      if (e == nullptr)
        break;
      std::string_view name = e->d_name;
      if (name != "." && name != "..")
        it->second[LowerCase(name)].emplace_back(name);
    }
  }
  auto found = it->second.find(lowered);
  return found == it->second.end() ? std::vector<std::string>() : found->second;
}

Result<std::string> ResolveCaseInsensitive(const std::string& listed, const std::string& lowered,
                                           FolderListings* listings) {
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
    std::vector<std::string> matches =
        listings ? listings->Matching(current, part) : EntriesMatching(current, part);
    if (matches.empty())
      return ErrorOf(Op::kOpen, lowered, ENOENT);
    if (matches.size() > 1) {
      std::sort(matches.begin(), matches.end());  // the same message whatever the folder order
      std::string names;
      for (const std::string& m : matches)
        names += (names.empty() ? "" : ", ") + Join(current, m);
      return Error{Op::kOpen, lowered, 0, "ambiguous letter case",
                   ": several files match it regardless of case: " + names};
    }
    current = Join(current, matches.front());
  }
  return current;
}

}  // namespace platform
