// The renames of lowercase and migrate: the folders planned with the files, the clash check's
// report, the renames made in order, the links re-pointed, and where the pages then are.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "rename/FileNames.h"
#include "rename/LinkTargets.h"
#include "runs/Backup.h"
#include "runs/FileList.h"
#include "runs/Reporter.h"

namespace runs {

// What a run's renames did, for its summary line.
struct RenameTally {
  long long renamed = 0, folders = 0, relinked = 0, unchanged = 0, skipped = 0, failed = 0;
  std::vector<std::string> folders_left;  // the folders whose rename failed
};

// The plans of the files of the batch, in order, then those of the folders under each folder
// named as a PATH (which keeps its name), each folder once, unless `files_only`.
std::vector<renames::PlannedRename> PlanRenames(const FileList& files,
                                                const std::vector<std::string>& paths, bool unicode,
                                                bool files_only);

void ReportConflicts(const std::vector<renames::RenameConflict>& conflicts, Reporter& report);

// How the renames reach the disk: the journal told of each before any is made (none when
// null), and each folder flushed once they are made (unless `sync` is off).
struct RenameWrites {
  platform::ChangeRecorder* recorder = nullptr;
  bool sync = true;
};

// Renames each planned file, then each folder, deepest first; marks in `done` the ones renamed
// (or, in a dry run, to rename, each shown as "OLD -> NEW").
void RenameAll(const std::vector<renames::PlannedRename>& plans, bool dry_run, Reporter& report,
               RenameTally& tally, std::vector<bool>& done, const RenameWrites& writes = {});

// Points each link whose file or folder was renamed at the new names. A link whose file kept
// its name (its rename failed) still works as it is and is left alone.
void RepointAll(const std::vector<renames::PlannedRepoint>& repoints,
                const std::vector<renames::PlannedRename>& plans, const std::vector<bool>& done,
                bool dry_run, Reporter& report, RenameTally& tally,
                platform::ChangeRecorder* recorder = nullptr);

// The renames made (or, in a dry run, to make), in order, as absolute, lexically normal paths:
// what check::Resolver::Pretend takes.
std::vector<std::pair<std::string, std::string>> MadeRenames(
    const std::vector<renames::PlannedRename>& plans, const std::vector<bool>& done);

// The pages among the files of the batch (its first plans), each where it is once the renames
// are made (or, in a dry run, where it is now).
FileList PagesAfterRenames(const FileList& files, const std::vector<renames::PlannedRename>& plans,
                           const std::vector<bool>& done, bool dry_run,
                           const BackupPolicy& backups);

// The summary's counts of renames, from "N files: " on, with `more` (say, "3 references
// mended, ") before the counts of files left as they were.
std::string RenameSummary(size_t files, const RenameTally& t, bool dry_run,
                          const std::string& more);

}  // namespace runs
