// Turning the batch command's PATH arguments and list files into a file list.
#pragma once

#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace cli {

// True when the file name has "htm" (any letter case) somewhere after a dot, as page names do,
// and is not a compressed file (".gz", ".br", ".zst", ".bz2", ".xz", ".zip").
bool IsPageName(const std::string& name);

// One file a command works on.
struct ListedFile {
  std::string path;
  std::string root;  // the folder named by the user when the file was found under it, else ""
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
};

// Each PATH as given, or for a folder every regular file under it, recursively and in byte
// order of path, for which `wanted` holds of its name. A walk follows no symbolic link, to a
// file or to a folder, and passes over the temporary files of an interrupted run; both are
// listed in `passed`, as is a folder that cannot be read (the walk goes on with the rest).
Expansion ExpandPaths(const std::vector<std::string>& paths,
                      const std::function<bool(const std::string& name)>& wanted);

// The lines of a list, split the way a text box splits them.
std::vector<std::string> ReadListLines(std::istream& in);

}  // namespace cli
