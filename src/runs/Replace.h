// The replace run: in every page, everything from the marker (or else the closing body tag) on
// replaced by the new tail, and the link and image references lowercased unless asked not to;
// each page saved the safe way, in batches, by as many threads as asked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runs/Backup.h"
#include "runs/Diff.h"
#include "runs/FileList.h"
#include "runs/Reporter.h"
#include "runs/RunJournal.h"
#include "text/Lines.h"

namespace runs {

// More threads than this only hold more pages in memory at once.
inline constexpr int kMaxJobs = 64;

struct ReplaceJob {
  std::vector<std::string> paths;  // as given, for the journal's site
  FileList files;                  // the pages
  std::string marker;
  text::Lines replacement;  // the new tail's lines
  BackupPolicy backups;
  bool dry_run = false;
  bool quiet = false;
  std::optional<DiffStyle> diff;  // with dry_run: each page's change
  bool keep_going = false;        // go on after a page that fails, and list the failures
  bool force = false;             // rewrite a page that has a tail of ours above the cut
  bool keep_link_case = false;    // leave link and image references as they are
  bool sync = true;
  int batch_pages = 256;  // pages saved and flushed together (fewer under the open-file limit)
  int jobs = 0;           // threads loading pages; 0: one per processor this process may use
  JournalOptions journal;
};

struct ReplaceDone {
  bool refused = false;  // the journal could not be begun: nothing was done (reported)
  // A page failed, was refused for a tail of ours above the cut, or keeps the marker in
  // another letter case; or the journal could not be finished.
  bool failed = false;
};

ReplaceDone Replace(const ReplaceJob& job, Reporter& report);

}  // namespace runs
