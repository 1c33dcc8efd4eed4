// Turning the batch command's PATH arguments and list files into a file list. The folder walk
// itself is in platform/FolderWalk.h, which the window's file list shares.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "platform/FolderWalk.h"

namespace cli {

using platform::ExpandPaths;
using platform::Expansion;
using platform::IsPageName;
using platform::ListedFile;
using platform::Passed;

// The lines of a list, split the way a text box splits them.
std::vector<std::string> ReadListLines(std::istream& in);

}  // namespace cli
