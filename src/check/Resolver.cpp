#include "check/Resolver.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "platform/PathText.h"
#include "text/Ascii.h"

namespace check {

namespace fs = std::filesystem;
using platform::FolderOf;
using platform::Join;

namespace {

constexpr std::array<const char*, 2> kIndexNames = {"index.htm", "index.html"};

bool IsWithin(const std::string& path, const std::string& folder) {
  if (folder == "/")
    return true;
  return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

std::vector<std::string> SplitBelow(const std::string& path, size_t from) {
  std::vector<std::string> parts;
  size_t pos = from;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos)
      slash = path.size();
    if (slash > pos)
      parts.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return parts;
}

// Whether the path leads to something, following links, and whether that is a folder.
bool Reaches(const std::string& path, bool* is_folder) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return false;
  *is_folder = S_ISDIR(st.st_mode);
  return true;
}

}  // namespace

struct Resolver::Folder {
  bool listed = false;
  // Each name and whether it is a folder (a symbolic link counts as what it points to).
  std::unordered_map<std::string, bool> kinds;
  // The names by their ASCII lowercase form, in byte order.
  std::unordered_map<std::string, std::vector<const std::string*>> folded;
};

Resolver::Resolver(std::string root) : root_(std::move(root)) {}
Resolver::~Resolver() = default;

const Resolver::Folder& Resolver::Listing(const std::string& path) {
  auto it = folders_.find(path);
  if (it != folders_.end())
    return *it->second;
  auto folder = std::make_unique<Folder>();
  ++folders_read_;
  if (DIR* d = ::opendir(path.c_str())) {
    folder->listed = true;
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..")
        continue;
      bool is_folder = e->d_type == DT_DIR;
      // Only links and file systems that do not tell the type cost a stat.
      if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
        if (!Reaches(Join(path, name), &is_folder))
          continue;  // a dangling link serves nothing
      }
      auto [entry, added] = folder->kinds.emplace(name, is_folder);
      folder->folded[text::LowerCase(name)].push_back(&entry->first);
    }
    ::closedir(d);
    for (auto& [lower, names] : folder->folded) {
      if (names.size() > 1) {
        std::sort(names.begin(), names.end(),
                  [](const std::string* a, const std::string* b) { return *a < *b; });
      }
    }
  }
  return *folders_.emplace(path, std::move(folder)).first->second;
}

Resolution Resolver::Walk(const std::string& top, const std::vector<std::string>& below,
                          size_t known, bool names_folder) {
  std::string actual = top;
  for (size_t i = 0; i < known; ++i)
    actual = Join(actual, below[i]);
  bool mismatch = false;
  bool is_folder = true;
  for (size_t i = known; i < below.size(); ++i) {
    const Folder& f = Listing(actual);
    const bool last = i + 1 == below.size();
    if (!f.listed) {
      // A folder that cannot be read (no read permission) is asked about the exact path only.
      std::string exact = actual;
      for (size_t k = i; k < below.size(); ++k)
        exact = Join(exact, below[k]);
      if (mismatch || !Reaches(exact, &is_folder))
        return {Outcome::kMissing, {}, {}};
      actual = exact;
      if (!is_folder)
        return {names_folder ? Outcome::kMissing : Outcome::kFound, {}, {}};
      for (const char* index : kIndexNames) {
        bool index_is_folder;
        if (Reaches(Join(actual, index), &index_is_folder) && !index_is_folder)
          return {Outcome::kFound, {}, {}};
      }
      return {Outcome::kMissing, {}, {}};
    }
    const std::string* match = nullptr;
    auto exact = f.kinds.find(below[i]);
    if (exact != f.kinds.end() && (last || exact->second)) {
      match = &exact->first;
    } else if (auto similar = f.folded.find(text::LowerCase(below[i])); similar != f.folded.end()) {
      for (const std::string* name : similar->second) {
        if (last || f.kinds.at(*name)) {
          match = name;
          mismatch = true;
          break;
        }
      }
    }
    if (match == nullptr)
      return {Outcome::kMissing, {}, {}};
    actual = Join(actual, *match);
    is_folder = f.kinds.at(*match);
  }
  if (!is_folder) {
    if (names_folder)
      return {Outcome::kMissing, {}, {}};
    return {mismatch ? Outcome::kCaseMismatch : Outcome::kFound, {}, actual};
  }
  // A folder is served by its index page.
  const Folder& f = Listing(actual);
  if (!mismatch) {
    for (const char* index : kIndexNames) {
      auto e = f.kinds.find(index);
      if (e != f.kinds.end() && !e->second)
        return {Outcome::kFound, {}, {}};
    }
  }
  for (const char* index : kIndexNames) {
    auto similar = f.folded.find(index);
    if (similar == f.folded.end())
      continue;
    for (const std::string* name : similar->second) {
      if (!f.kinds.at(*name))
        return {Outcome::kCaseMismatch, {}, Join(actual, *name)};
    }
  }
  return {Outcome::kMissing, {}, {}};
}

const Resolution& Resolver::Resolve(const std::string& page_folder, const LocalReference& ref) {
  std::string top;
  std::vector<std::string> below;
  if (ref.rooted) {
    top = root_;
  } else if (IsWithin(page_folder, root_)) {
    top = root_;
    below = SplitBelow(page_folder, root_.size());
  } else {
    top = "/";
    below = SplitBelow(page_folder, 0);
  }
  size_t known = below.size();
  bool impossible = false;
  size_t above = 0;  // how far the reference climbs above the root
  for (const std::string& segment : ref.segments) {
    if (segment == "..") {
      if (!below.empty())
        below.pop_back();
      else if (top != "/")
        ++above;
      known = std::min(known, below.size());
      continue;
    }
    if (above > 0) {
      below.push_back(segment);
      continue;
    }
    // An escaped "/" or NUL can be in no file name.
    if (segment.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
      impossible = true;
    below.push_back(segment);
  }
  std::string key = top;
  for (const std::string& part : below) {
    if (key.back() != '/')
      key += '/';
    key += part;
  }
  if (ref.names_folder && key.back() != '/')
    key += '/';
  if (above > 0) {
    std::string up = top;
    for (size_t i = 0; i < above; ++i)
      up = FolderOf(up);
    key = up;
    for (const std::string& part : below)
      key = Join(key, part);
    if (ref.names_folder && key.back() != '/')
      key += '/';
    auto it = outside_.find(key);
    if (it == outside_.end())
      it = outside_.emplace(key, Resolution{Outcome::kOutsideRoot, key, {}}).first;
    return it->second;
  }
  // Such a key could equal that of a real path, so it is remembered apart.
  auto& memo = impossible ? impossible_ : resolved_;
  auto it = memo.find(key);
  if (it != memo.end())
    return it->second;
  Resolution r = impossible ? Resolution{} : Walk(top, below, known, ref.names_folder);
  r.target = key;
  return memo.emplace(std::move(key), std::move(r)).first->second;
}

Resolver::Match Resolver::MatchName(const std::string& folder, const std::string& name,
                                    bool want_folder, std::string* actual) {
  const Folder& f = Listing(folder);
  auto exact = f.kinds.find(name);
  if (exact != f.kinds.end() && (!want_folder || exact->second))
    return Match::kExact;
  auto similar = f.folded.find(text::LowerCase(name));
  if (similar == f.folded.end())
    return Match::kNone;
  size_t found = 0;
  for (const std::string* other : similar->second) {
    if (!want_folder || f.kinds.at(*other)) {
      ++found;
      *actual = *other;
    }
  }
  return found == 0 ? Match::kNone : found == 1 ? Match::kOtherCase : Match::kSeveral;
}

std::vector<std::pair<std::string, std::vector<std::string>>> Resolver::CaseCollisions() const {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& [path, folder] : folders_) {
    for (const auto& [lower, names] : folder->folded) {
      if (names.size() < 2)
        continue;
      std::vector<std::string> group;
      for (const std::string* name : names)
        group.push_back(*name);
      out.emplace_back(path, std::move(group));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string NormalPath(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  std::string normal = (ec ? fs::path(path) : absolute).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/')
    normal.pop_back();
  return normal;
}

std::string CommonFolder(const std::vector<std::string>& paths) {
  std::vector<std::string> common;
  bool first = true;
  for (const std::string& path : paths) {
    std::string normal = NormalPath(path);
    std::vector<std::string> parts =
        SplitBelow(LeadsToFolder(normal) ? normal : FolderOf(normal), 0);
    if (first) {
      common = std::move(parts);
      first = false;
      continue;
    }
    size_t same = 0;
    while (same < common.size() && same < parts.size() && common[same] == parts[same])
      ++same;
    common.resize(same);
  }
  if (first)
    return NormalPath(".");
  std::string folder = "/";
  for (const std::string& part : common)
    folder = Join(folder, part);
  return folder;
}

bool LeadsToFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace check
