// Turning the batch command's PATH arguments and list files into a file list.
#pragma once

#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace cli {

// True when the file name has "htm" (any letter case) somewhere after a dot, as page names do.
bool IsPageName(const std::string& name);

// Each PATH as given, or for a folder every file under it, recursively and in byte order of
// path, for which `wanted` holds of its name.
std::vector<std::string> ExpandPaths(const std::vector<std::string>& paths,
                                     const std::function<bool(const std::string& name)>& wanted);

// The lines of a list, split the way a text box splits them.
std::vector<std::string> ReadListLines(std::istream& in);

}  // namespace cli
