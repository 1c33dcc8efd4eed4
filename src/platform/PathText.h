// Text helpers for paths.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

// The folder part of a path: "." when it has no "/", "/" for a name in the root.
std::string FolderOf(const std::string& path);

// The name after the last "/".
std::string NameOf(const std::string& path);

// folder + "/" + name, with no doubled "/"; the name alone when the folder is empty.
std::string Join(const std::string& folder, const std::string& name);

// Whether `path` is `folder` itself or lies below it, as text: both absolute and lexically
// normal ("/" holds every absolute path). "/a/bc" is not inside "/a/b".
bool IsInside(const std::string& path, const std::string& folder);

// Whether `path` lies below `folder`, not being the folder itself.
bool IsBelow(const std::string& path, const std::string& folder);

// The names of `path` from byte `from` on, those between its "/"s (empty ones left out), added
// to `names` as views of it.
void AddNamesBelow(std::string_view path, size_t from, std::vector<std::string_view>& names);
// The names of `path`, the empty ones left out.
std::vector<std::string> NamesOf(const std::string& path);

// The absolute, lexically normal form of `path`, with no "/" at the end (except for "/").
std::string NormalPath(const std::string& path);

// The deepest folder that holds all of `paths`: a path that leads to a folder counts as itself,
// any other as its parent folder. Absolute and lexically normal; the current folder for none.
std::string CommonFolder(const std::vector<std::string>& paths);

// Where `path` is once the file or folder `from` is renamed `to` (all three absolute and
// lexically normal): `path` itself when it is neither `from` nor below it.
std::string MovedPath(const std::string& path, const std::string& from, const std::string& to);

// Renames made in order, each as (from, to).
using RenameList = std::vector<std::pair<std::string, std::string>>;

// Where `path` is once `renames` are made, in order.
std::string PathAfterRenames(const std::string& path, const RenameList& renames);
// Where what will be at `path` once `renames` are made is now.
std::string PathBeforeRenames(const std::string& path, const RenameList& renames);

// The renames of a RenameList, indexed by the paths they move from and to, for many paths to
// be moved: After and Before give what PathAfterRenames and PathBeforeRenames give, with a
// look-up per folder above the path, and per rename that moves it, instead of a pass over
// every rename.
class RenameIndex {
 public:
  RenameIndex() = default;
  explicit RenameIndex(RenameList renames);

  // Where `path` is after the renames in order, from the one at `first` in the list on (as
  // PathAfterRenames over that part of the list).
  std::string After(const std::string& path, size_t first = 0) const;
  std::string Before(const std::string& path) const;
  bool empty() const { return renames_.empty(); }

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // For each path, the places in the list of the renames that name it, in order.
  using Places = std::unordered_map<std::string, std::vector<size_t>, TextHash, std::equal_to<>>;

  RenameList renames_;
  Places by_from_;
  Places by_to_;
};

// Whether something exists at the path itself: a symbolic link counts, dangling or not.
bool Exists(const std::string& path);

}  // namespace platform
