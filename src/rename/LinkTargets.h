// Symbolic links that name a file a lowercasing batch renames, pointed at the file's new name
// so that they keep working.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ChangeRecorder.h"
#include "platform/FolderWalk.h"
#include "platform/Result.h"
#include "rename/FileNames.h"

namespace renames {

// One name in a link's text that a planned rename changes.
struct RenamedPart {
  size_t offset = 0;  // where the name starts in the text
  size_t length = 0;
  size_t plan = 0;  // the plan that renames the file or folder the name stands for
};

// One link to point at a renamed file or folder. Only the names in the link's text that stand
// for renamed entries change, each to its new name; the rest stays as written.
struct PlannedRepoint {
  std::string link;                // the link's path before the batch
  std::string root;                // the folder the link was found under by a walk, else ""
  std::string old_text;            // what the link holds
  std::string new_text;            // what it is to hold once every planned rename is made
  std::vector<RenamedPart> parts;  // the names that change, in order
  std::optional<size_t> self;      // the plan that renames the link itself, if it is listed
};

// The links among the listed files of `plans` and the links a walk found (`walked`) whose
// text, resolved from the link's folder as the system resolves it, leads through or ends in
// the very file or folder (not a hard link of it under another name) that one of `plans`
// renames. Each link comes once. Runs before anything is renamed.
std::vector<PlannedRepoint> PlanRepoints(const std::vector<PlannedRename>& plans,
                                         const std::vector<platform::ListedFile>& walked);

// What the link is to hold once the renames marked in `done` are made: old_text when none of
// its parts was renamed.
std::string TextAfter(const PlannedRepoint& r, const std::vector<PlannedRename>& plans,
                      const std::vector<bool>& done);

// Replaces the link at `at` with one that holds the new text, provided it still holds the old
// one. A link found by a walk is replaced in its folder as reached from the walked folder
// without following any link.
// The link is given `new_text`. With `recorder`, the change is recorded, and the record put on
// disk, first.
platform::Status Repoint(const PlannedRepoint& r, const std::string& at,
                         const std::string& new_text, platform::ChangeRecorder* recorder = nullptr);

}  // namespace renames
