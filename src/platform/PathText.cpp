/*
 * Works on paths as text, apart from NormalPath, which needs the current folder, and the calls
 * that look at the file system, such as Exists. Splitting and joining come first, and the folder
 * tests and renames build on them. The rename functions apply a list one rename at a time, each to
 * the result of the one before; RenameIndex gets the same result by jumping from one rename that
 * matters to the next.
 */
#include "platform/PathText.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <limits>
#include <system_error>

#include "platform/Files.h"

namespace platform {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  // Cutting at 0 would leave an empty folder, which Join takes as no folder at all, turning "/a"
  // into "a".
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

bool IsInside(const std::string& path, const std::string& folder) {
  if (folder == "/")
    return path.starts_with('/');
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool IsBelow(const std::string& path, const std::string& folder) {
  if (folder == "/")
    return path.size() > 1 && path.front() == '/';
  // The extra 1 asks for a name after the slash: "/a/b" is 4 long and lies below "/a", while "/a/"
  // is 3 long and does not.
  return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

std::string NormalPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // If the absolute form cannot be had, the path is normalized as given and may stay relative.
  // Links are not looked at, so "x/.." vanishes even where x is a link.
  std::string normal = (ec ? std::filesystem::path(path) : absolute).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/')
    normal.pop_back();
  return normal;
}

void AddNamesBelow(std::string_view path, size_t from, std::vector<std::string_view>& names) {
  size_t pos = from;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos)
      slash = path.size();
    // A doubled or leading "/" gives an empty stretch, which is passed over: "/a//b" yields "a"
    // and "b". The views point into `path` and last only as long as its text.
    if (slash > pos)
      names.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
}

std::vector<std::string> NamesOf(const std::string& path) {
  std::vector<std::string_view> views;
  AddNamesBelow(path, 0, views);
  return {views.begin(), views.end()};
}

std::string CommonFolder(const std::vector<std::string>& paths) {
  std::vector<std::string> common;
  bool first = true;
  for (const std::string& path : paths) {
    const std::string normal = NormalPath(path);
    std::vector<std::string> names = NamesOf(LeadsToFolder(normal) ? normal : FolderOf(normal));
    if (first) {
      common = std::move(names);
      first = false;
      continue;
    }
    size_t same = 0;
    while (same < common.size() && same < names.size() && common[same] == names[same])
      ++same;
    // Folders "/a/b" and "/a/c" share one name, so the list shrinks to "a" and the result is "/a".
    common.resize(same);
  }
  // `first` tells no paths at all, which give the current folder, from paths with no name in
  // common, which give "/".
  if (first)
    return NormalPath(".");
  std::string folder = "/";
  for (const std::string& name : common)
    folder = Join(folder, name);
  return folder;
}

std::string MovedPath(const std::string& path, const std::string& from, const std::string& to) {
  if (path == from)
    return to;
  // The cut keeps the slash after `from`: moving "/a" to "/b" turns "/a/c" into "/b" + "/c". With
  // "/" that slash would be cut off too, so it is left out.
  if (from != "/" && IsBelow(path, from))
    return to + path.substr(from.size());
  return path;
}

std::string PathAfterRenames(const std::string& path, const RenameList& renames) {
  std::string now = path;
  for (const auto& [from, to] : renames)
    now = MovedPath(now, from, to);
  return now;
}

std::string PathBeforeRenames(const std::string& path, const RenameList& renames) {
  std::string now = path;
  // Undone from the last to the first: after a to b and then b to c, the path c goes back to b and
  // then to a.
  for (auto it = renames.rbegin(); it != renames.rend(); ++it)
    now = MovedPath(now, it->second, it->first);
  return now;
}

namespace {

// Calls `visit` with each text that a rename's path must be for it to move `path`: the path
// itself, and each folder above it as MovedPath takes it (before each "/" that has a name after
// it, "/" itself left out).
template <typename Visit>
void ForEachMovingPath(const std::string& path, Visit visit) {
  visit(std::string_view(path));
  for (size_t k = path.find('/'); k != std::string::npos && k + 1 < path.size();
       k = path.find('/', k + 1)) {
    const std::string_view folder = std::string_view(path).substr(0, k);
    if (folder != "/")
      visit(folder);
  }
}

// Larger than any place in a list, so in After a first match is always smaller. Before looks for
// the largest and has to test for it separately.
constexpr size_t kNone = std::numeric_limits<size_t>::max();

}  // namespace

RenameIndex::RenameIndex(RenameList renames) : renames_(std::move(renames)) {
  for (size_t i = 0; i < renames_.size(); ++i) {
    // Places are added in rising order, which keeps these lists sorted, as the binary searches in
    // After and Before need.
    by_from_[renames_[i].first].push_back(i);
    by_to_[renames_[i].second].push_back(i);
  }
}

// Each step finds the first rename from `next` on whose old path is the path or a folder
// above it; the renames passed over leave the path as it is.
std::string RenameIndex::After(const std::string& path, size_t first_rename) const {
  std::string now = path;
  size_t next = first_rename;
  for (;;) {
    size_t first = kNone;
    size_t cut = 0;
    ForEachMovingPath(now, [&](std::string_view moving) {
      auto it = by_from_.find(moving);
      if (it == by_from_.end())
        return;
      auto at = std::lower_bound(it->second.begin(), it->second.end(), next);
      // Several folders above the path may have renames waiting; the earliest in the list is
      // taken, as a pass in order would meet it first.
      if (at != it->second.end() && *at < first) {
        first = *at;
        cut = moving.size();
      }
    });
    if (first == kNone)
      return now;
    // The views died with the old text, so just the length `cut` was kept. Moving on to first + 1
    // means no rename is used twice and the loop ends.
    now = renames_[first].second + now.substr(cut);
    next = first + 1;
  }
}

// As After, from the last rename back, each taken from its new path to its old one.
std::string RenameIndex::Before(const std::string& path) const {
  std::string now = path;
  size_t end = renames_.size();
  for (;;) {
    size_t last = kNone;
    size_t cut = 0;
    ForEachMovingPath(now, [&](std::string_view moving) {
      auto it = by_to_.find(moving);
      if (it == by_to_.end())
        return;
      auto at = std::lower_bound(it->second.begin(), it->second.end(), end);
      // lower_bound finds the first place not below `end`, so the one before it is the last rename
      // still to be undone; at the beginning there is none.
      if (at != it->second.begin() && (last == kNone || *std::prev(at) > last)) {
        last = *std::prev(at);
        cut = moving.size();
      }
    });
    if (last == kNone)
      return now;
    now = renames_[last].first + now.substr(cut);
    end = last;
  }
}

bool Exists(const std::string& path) {
  struct stat st;
  // Any failure counts as not existing, also a folder on the way that may not be searched.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace platform
