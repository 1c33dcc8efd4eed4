// The files a run works on: the paths given (a folder stands for the files under it, found by
// a walk that follows no link) and the lines of a list, with the search for a named page
// regardless of letter case and the site root that references starting with "/" are taken from.
#pragma once

#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "platform/CasePaths.h"
#include "platform/FolderWalk.h"
#include "platform/Result.h"
#include "runs/Reporter.h"
#include "text/Lines.h"

namespace runs {

using platform::ListedFile;

// The paths a run is given: PATH arguments (or the window's list) and a list file.
struct Given {
  std::vector<std::string> paths;
  std::string list_file;  // "" for none; "-" for `list_in`
};

// The file list a run works on: the paths, expanded, then the lines of the list.
struct FileList {
  std::vector<ListedFile> files;
  std::vector<std::string> listed;  // the lines of the list alone
  bool walk_failed = false;         // a folder under a path could not be read (reported)
  std::vector<ListedFile> links;    // the symbolic links found under a path (not followed)
};

// The lines of a list, split the way a text box splits them.
std::vector<std::string> ReadListLines(std::istream& in);

// Collects the file list, reporting what a folder walk passed over and the blank lines of the
// list, which are skipped. Fails for a list that cannot be read or has a line with a NUL byte.
platform::Result<FileList> CollectFiles(const Given& given, std::istream& list_in,
                                        const std::function<bool(const std::string&)>& wanted,
                                        Reporter& report);

// The folder a reference starting with "/" is taken from when none is given: the current
// folder, when every path and listed file is a file below it or the current folder itself, so
// that a page named from the top of its site may link above its own folder; else the deepest
// folder holding the paths and listed files. Never "/" (the whole file system is no site):
// standing in "/", the deepest folder holding them is taken, and when that is "/", the folder
// of the first path (or the first path, a folder).
std::string DefaultSiteRoot(const std::vector<std::string>& paths, const FileList& files);

// The file of a listed page. One named by the user (a path or a line of the list) is found as
// replace finds it, regardless of letter case; one found by walking a folder is taken as it is.
// `listings`, when given, keeps each folder's listing for the pages after it.
platform::Result<std::string> FindListedPage(const ListedFile& f,
                                             platform::FolderListings* listings = nullptr);

// An error about a listed path: `text`, after the path as listed when `text` does not name it
// already (it names the file actually opened), with a note when the path begins or ends with
// a space, which is easy to miss in a list.
std::string WithListedPath(const std::string& listed, const std::string& text);

// The replacement lines of a new tail in the file `path` (breaks made CR LF); none for "".
platform::Result<text::Lines> ReplacementLines(const std::string& path);

// "1 page", "2,000 pages": the count with thousands separators and the word that fits it.
std::string Counted(long long n, const char* one, const char* many);

}  // namespace runs
