// The restore run: the newest backup of each page put back over it, saved the safe way a
// rewritten page is, and that backup removed.
#pragma once

#include <string>
#include <vector>

#include "runs/FileList.h"
#include "runs/PageRun.h"
#include "runs/Reporter.h"
#include "runs/RunJournal.h"

namespace runs {

struct RestoreJob {
  std::vector<std::string> paths;  // as given, for the journal's site
  FileList files;                  // the pages
  std::string suffix;              // of simple backups
  bool dry_run = false;
  bool quiet = false;
  bool sync = true;
  int batch_files = kBatchFiles;  // files saved and flushed together
  JournalOptions journal;
};

struct RestoreDone {
  bool refused = false;  // the journal could not be begun: nothing was done (reported)
  long long restored = 0;
  bool failed = false;  // a page failed, a folder could not be read, or the journal
};

RestoreDone Restore(const RestoreJob& job, Reporter& report);

}  // namespace runs
