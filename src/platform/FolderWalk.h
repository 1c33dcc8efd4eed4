// Turning paths into the files they stand for: a file as named, a folder as the files under it.
// The batch command and the window's file list take folders the same way.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class Folder;

// True when the file name has "htm" (any letter case) somewhere after a dot, as page names do,
// and is not a compressed file (".gz", ".br", ".zst", ".bz2", ".xz", ".zip").
bool IsPageName(const std::string& name);

// One file found.
struct ListedFile {
  std::string path;
  std::string root;  // the folder named by the user when the file was found under it, else ""
  // That folder as the walk opened it, once (null for a file named by the user): the file is
  // to be reached from it one name at a time, following no link (PagePlaces.h).
  std::shared_ptr<const Folder> root_folder = nullptr;
};

// Something a folder walk passed over, and why.
struct Passed {
  std::string path;
  std::string why;
  bool failure = false;  // a folder that could not be read, rather than a name left out
};

struct Expansion {
  std::vector<ListedFile> files;
  std::vector<Passed> passed;
  std::vector<ListedFile> links;  // the symbolic links a walk passed over, in byte order of path
};

// Each PATH as given, or for a folder every regular file under it, recursively and in byte
// order of path, for which `wanted` holds of its name. A walk follows no symbolic link, to a
// file or to a folder, and passes over the temporary files of an interrupted run; both are
// listed in `passed`, as is a folder that cannot be read (the walk goes on with the rest). The
// links passed over are also kept in `links`, so that a run that renames files can mend them.
Expansion ExpandPaths(const std::vector<std::string>& paths,
                      const std::function<bool(const std::string& name)>& wanted);

}  // namespace platform
