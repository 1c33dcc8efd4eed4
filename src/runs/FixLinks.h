// The fix-links run: every local reference of the pages given (and of the style sheets they
// link to) whose target is missing only because of letter case, rewritten to name the files as
// they are.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runs/Backup.h"
#include "runs/Diff.h"
#include "runs/FileList.h"
#include "runs/PageRun.h"
#include "runs/Reporter.h"
#include "runs/RunJournal.h"

namespace runs {

struct FixLinksJob {
  std::vector<std::string> paths;  // as given, for the journal's site
  FileList files;                  // the pages
  std::string root;                // where a reference starting with "/" is taken from
  std::string encoding;            // every page's references read in it; "" for each page's own
  BackupPolicy backups;
  bool dry_run = false;
  bool quiet = false;
  std::optional<DiffStyle> diff;
  bool sync = true;
  int batch_files = kBatchFiles;
  JournalOptions journal;
};

struct FixLinksDone {
  bool refused = false;  // the journal could not be begun: nothing was done (reported)
  long long fixed = 0;   // references fixed (in a dry run: to fix)
  long long saved = 0;   // files changed
  bool failed = false;   // a file could not be read or saved, or the journal failed
};

FixLinksDone FixLinks(const FixLinksJob& job, Reporter& report);

}  // namespace runs
