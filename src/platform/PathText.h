// Text helpers for paths.
#pragma once

#include <string>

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

// Whether something exists at the path itself: a symbolic link counts, dangling or not.
bool Exists(const std::string& path);

}  // namespace platform
