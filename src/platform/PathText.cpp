#include "platform/PathText.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "platform/Files.h"

namespace platform {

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

bool IsInside(const std::string& path, const std::string& folder) {
  if (folder == "/")
    return path.starts_with('/');
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool IsBelow(const std::string& path, const std::string& folder) {
  if (folder == "/")
    return path.size() > 1 && path.front() == '/';
  return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

std::string NormalPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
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
    common.resize(same);
  }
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
  for (auto it = renames.rbegin(); it != renames.rend(); ++it)
    now = MovedPath(now, it->second, it->first);
  return now;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace platform
