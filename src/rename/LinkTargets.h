// Symbolic links that name a file a lowercasing batch renames, pointed at the file's new name
// so that they keep working.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/FolderWalk.h"
#include "platform/Result.h"
#include "rename/FileNames.h"

namespace renames {

// One link to point at a renamed file. Only the last name of the link's text changes, to the
// new name of the file it names; the rest stays as written.
struct PlannedRepoint {
  std::string link;            // the link's path before the batch
  std::string root;            // the folder the link was found under by a walk, else ""
  std::string old_text;        // what the link holds
  std::string new_text;        // what it is to hold
  size_t target = 0;           // the plan that renames the file the link names
  std::optional<size_t> self;  // the plan that renames the link itself, if it is listed
};

// The links among the listed files of `plans` and the links a walk found (`walked`) whose
// text, resolved from the link's folder as the system resolves it, ends in the very file (not
// a hard link of it under another name) that one of `plans` renames. Each link comes once.
// Runs before anything is renamed.
std::vector<PlannedRepoint> PlanRepoints(const std::vector<PlannedRename>& plans,
                                         const std::vector<platform::ListedFile>& walked);

// Where the link is once the batch has renamed it, or not (`self_renamed`).
std::string LinkPath(const PlannedRepoint& r, const std::vector<PlannedRename>& plans,
                     bool self_renamed);

// Replaces the link at `at` with one that holds the new text, provided it still holds the old
// one. A link found by a walk is replaced in its folder as reached from the walked folder
// without following any link.
platform::Status Repoint(const PlannedRepoint& r, const std::string& at);

}  // namespace renames
