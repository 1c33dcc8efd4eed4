// Renaming listed files to their lowercase names, so that they match the lowercased links.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/CasePaths.h"
#include "platform/ChangeRecorder.h"
#include "platform/PathText.h"
#include "platform/Result.h"

namespace renames {

// One listed file, or a folder found under a walked folder, and the name it is to get. Only the
// entry's own name is lowercased, in the folder where it really is.
struct PlannedRename {
  std::string listed;      // the list line
  std::string from;        // the file found for it (empty when none was found)
  std::string to;          // the same folder with the lowercased name
  platform::Error error;   // why no file was found (Op::kOpen naming the path)
  std::string root;        // the folder the file was found under by a walk, else ""
  bool is_folder = false;  // the line names a folder, which keeps its name
  bool subfolder = false;  // a folder found under `root`, renamed once the files are
  // For a named file: the folder that holds it, as reached when it was found (no link of
  // another user's followed on the way), which the rename is made in.
  std::shared_ptr<const platform::Folder> folder = nullptr;
  bool Found() const { return !from.empty(); }
  bool NeedsRename() const { return Found() && !is_folder && from != to; }
};

// Plans the rename of a listed path, found the way a case-insensitive file system would
// find it; or, with `root`, of a file found by walking that folder, taken as it is.
// `listings`, when given, keeps the folders read for the plans of a whole batch.
// The new name is lowered by text::LowerName(name, unicode).
PlannedRename PlanRename(const std::string& listed, const std::string& root = {},
                         platform::FolderListings* listings = nullptr, bool unicode = false);

// Plans the rename of every folder under the walked folder `root` (which keeps its name) whose
// name is not lowercase, deepest first, each named as it stands when its turn comes: the
// folders under it are renamed before it, and the folders above it after it. Folders are
// reached one name at a time from `root`, following no link; one that cannot be read is
// passed over (the walk of its files has said so).
std::vector<PlannedRename> PlanFolderRenames(const std::string& root, bool unicode = false);

// Where `path` (as it stood before any rename) is once the renames of `plans` marked in `done`
// are made, in the order of the plans: each renamed folder on its way, and the entry itself,
// take their new names.
std::string AfterRenames(const std::string& path, const std::vector<PlannedRename>& plans,
                         const std::vector<bool>& done);
// The renames of `plans` marked in `done`, in order, indexed: its After(path) is
// AfterRenames(path, plans, done), for many paths at once.
platform::RenameIndex RenamesDone(const std::vector<PlannedRename>& plans,
                                  const std::vector<bool>& done);

// Renames one file or folder as planned, never over another file. One found under a root is
// renamed in its folder as reached from the root without following any link, so that a folder
// swapped for a link since the plan cannot send the rename elsewhere.
platform::Status Rename(const PlannedRename& plan);

// Tells `recorder` of the rename `plan` is to make, in the folder Rename makes it in; the
// journal then reverses it. Fails as Rename fails to reach the folder.
platform::Status RecordRename(const PlannedRename& plan, platform::ChangeRecorder& recorder);

// Renames every file in the list, in order. A rename that fails leaves that file as it was, and
// the others are still renamed; the failed renames are returned, in order. A line that names no
// file is passed over.
// With `recorder`, each rename is recorded, and the record put on disk, before it is made.
// `roots`, when not empty, holds for each line the folder a walk found it under (PlanRename's
// `root`), or "" for a file named as it is.
[[nodiscard]] std::vector<platform::Error> LowercaseFileNames(
    std::span<const std::string> list, platform::ChangeRecorder* recorder = nullptr,
    std::span<const std::string> roots = {});

// Two planned renames to the same new name, or a new name already held by another file. Folders
// planned with the files count as files: a folder and a file, or two folders, that would take
// one name clash.
struct RenameConflict {
  std::string target;
  std::vector<std::string> sources;  // the files that would take the name
  bool target_exists = false;        // the name belongs to another file already
};

// Checks a whole batch before anything is renamed. Runs in time proportional to the batch.
std::vector<RenameConflict> FindConflicts(const std::vector<PlannedRename>& plans);

}  // namespace renames
