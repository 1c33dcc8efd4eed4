#include "platform/CasePaths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/PathText.h"

namespace platform {

std::vector<std::string> EntriesMatching(const std::string& folder, const std::string& lowered) {
  Result<FolderListing> listing = ListFolderAt(folder);
  return listing ? listing.value().NamesMatching(lowered) : std::vector<std::string>();
}

std::vector<std::string> FolderListings::Matching(const std::string& folder,
                                                  const std::string& lowered) {
  const std::string path = folder.empty() ? "." : folder;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return {};
  return MatchingIn(st, lowered, [&] { return ListFolderAt(path); });
}

std::vector<std::string> FolderListings::Matching(const Folder& folder,
                                                  const std::string& lowered) {
  struct stat st;
  if (::fstat(folder.fd(), &st) != 0)
    return {};
  return MatchingIn(st, lowered, [&] { return ListFolder(folder); });
}

std::vector<std::string> FolderListings::MatchingIn(
    const struct stat& folder, const std::string& lowered,
    const std::function<Result<FolderListing>()>& list) {
  if (!S_ISDIR(folder.st_mode))
    return {};
  std::lock_guard<std::mutex> lock(mutex_);
  auto [it, fresh] = folders_.try_emplace({folder.st_dev, folder.st_ino});
  if (fresh) {
    ++reads_;
    if (Result<FolderListing> listing = list())
      it->second = std::move(listing).value();
  }
  return it->second.NamesMatching(lowered);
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
