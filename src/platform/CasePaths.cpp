#include "platform/CasePaths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#include "platform/PathText.h"
#include "text/Ascii.h"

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
    if (name.size() == lowered.size() && text::LowerCase(name) == lowered)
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
  std::lock_guard<std::mutex> lock(mutex_);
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
        it->second[text::LowerCase(name)].emplace_back(name);
    }
  }
  auto found = it->second.find(lowered);
  return found == it->second.end() ? std::vector<std::string>() : found->second;
}

namespace {

// `lowered` resolved folder by folder, each name taken exactly when it exists and otherwise as
// the one entry of its folder that matches regardless of ASCII case.
Result<std::string> ResolveByFolders(const std::string& lowered, FolderListings* listings) {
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

}  // namespace

Result<std::string> ResolveCaseInsensitive(const std::string& listed, const std::string& lowered,
                                           FolderListings* listings) {
  if (Exists(listed))
    return listed;
  if (Exists(lowered))
    return lowered;
  return ResolveByFolders(lowered, listings);
}

Status ReadCaseInsensitive(const std::string& listed, const std::string& lowered,
                           FolderListings* listings, std::string& opened, std::string& bytes,
                           FileStamp* stamp) {
  opened.clear();
  // The open is the look-up: a name that opens exists. One that does not open may still exist
  // (a dangling link, a file we may not read): then it is the one found, as
  // ResolveCaseInsensitive finds it, and its open's failure is the read's.
  for (const std::string* name : {&listed, &lowered}) {
    if (name == &lowered && lowered == listed)
      break;
    bool named_directly = false;
    const int fd = OpenForReading(*name, named_directly);
    if (fd >= 0) {
      opened = *name;
      return ReadOpened(fd, opened, named_directly, bytes, stamp);
    }
    const int err = errno;
    if (Exists(*name)) {
      opened = *name;
      return ErrorOf(Op::kOpen, opened, err);
    }
  }
  Result<std::string> found = ResolveByFolders(lowered, listings);
  if (!found)
    return found.error();
  opened = std::move(found).value();
  return ReadFileInto(opened, bytes, stamp);
}

}  // namespace platform
