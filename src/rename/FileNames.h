// Renaming listed files to their lowercase names, so that they match the lowercased links.
#pragma once

#include <string>
#include <vector>

#include "platform/CasePaths.h"
#include "platform/Result.h"
#include "vcl/core/Classes.h"

namespace renames {

// One listed file and the name it is to get. Only the file's own name is lowercased, in the
// folder where the file really is; the folders keep their names.
struct PlannedRename {
  std::string listed;      // the list line
  std::string from;        // the file found for it (empty when none was found)
  std::string to;          // the same folder with the lowercased name
  std::string error;       // why no file was found: "Cannot open file PATH: REASON"
  std::string root;        // the folder the file was found under by a walk, else ""
  bool is_folder = false;  // the line names a folder, which keeps its name
  bool Found() const { return !from.empty(); }
  bool NeedsRename() const { return Found() && !is_folder && from != to; }
};

// Plans the rename of a listed path, found the way a case-insensitive file system would
// find it; or, with `root`, of a file found by walking that folder, taken as it is.
// `listings`, when given, keeps the folders read for the plans of a whole batch.
PlannedRename PlanRename(const std::string& listed, const std::string& root = {},
                         platform::FolderListings* listings = nullptr);

// Renames one file as planned, never over another file. A file found under a root is renamed
// in its folder as reached from the root without following any link, so that a folder
// swapped for a link since the plan cannot send the rename elsewhere.
platform::Status Rename(const PlannedRename& plan);

// Renames every file in the list, in order. A rename that fails leaves that file as it was, and
// the others are still renamed; the failed renames are returned, in order. A line that names no
// file is passed over.
[[nodiscard]] std::vector<platform::Error> LowercaseFileNames(const vcl::TStrings& list);

// Two planned renames to the same new name, or a new name already held by another file.
struct RenameConflict {
  std::string target;
  std::vector<std::string> sources;  // the files that would take the name
  bool target_exists = false;        // the name belongs to another file already
};

// Checks a whole batch before anything is renamed. Runs in time proportional to the batch.
std::vector<RenameConflict> FindConflicts(const std::vector<PlannedRename>& plans);

}  // namespace renames
