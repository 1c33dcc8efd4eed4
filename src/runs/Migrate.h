// The migrate run: the whole move of a site in one run. Each page's tail replaced (when a
// marker is given), every file and folder renamed to its lowercase name, every reference that
// is missing only by letter case mended to the final names, and the pages checked as the run
// left them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "rewrite/TailStep.h"
#include "runs/Backup.h"
#include "runs/Check.h"
#include "runs/Diff.h"
#include "runs/FileList.h"
#include "runs/RenameRun.h"
#include "runs/Reporter.h"
#include "runs/RunJournal.h"

namespace runs {

struct MigrateJob {
  std::vector<std::string> paths;  // as given: a folder named here keeps its own name
  FileList files;
  // The tail replacement (keeping the links' letter case); none: the tails are left.
  std::optional<rewrite::TailStep> tails;
  bool keep_names = false;  // nothing is renamed
  bool files_only = false;  // folders keep their names
  bool unicode = false;
  std::string root;      // where a reference starting with "/" is taken from
  std::string encoding;  // every page's references read in it; "" for each page's own
  BackupPolicy backups;
  bool dry_run = false;
  bool quiet = false;
  std::optional<DiffStyle> diff;
  bool sync = true;
  JournalOptions journal;
};

struct MigrateDone {
  bool refused = false;  // nothing was done: two names would clash, or no journal (reported)
  RenameTally tally;
  long long mended = 0;
  std::optional<CheckDone> check;  // the check of the result; none in a dry run
  bool failed = false;             // something failed, or the check found a reference that fails
};

MigrateDone Migrate(MigrateJob& job, Reporter& report);

}  // namespace runs
