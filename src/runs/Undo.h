// The undo run: the newest run over a site not yet taken back, undone from its journal; the
// runs kept for a site, listed; and the older ones pruned.
#pragma once

#include <string>
#include <vector>

#include "journal/Store.h"
#include "journal/Undo.h"
#include "runs/Reporter.h"

namespace runs {

struct UndoJob {
  std::string site;  // the site's real path
  bool dry_run = false;
  bool quiet = false;  // only what goes wrong is said
  bool force = false;  // undo over files changed since the run
  bool sync = true;
};

struct UndoDone {
  bool nothing_left = false;  // no run over the site is left to undo (reported)
  journal::UndoOutcome outcome;
  // Whether a change was left as it is, or the run could not be marked as taken back.
  bool failed = false;
};

// Undoes the newest of `runs` (newest first, as journal::RunsOver gives them) not taken back
// as a whole yet.
UndoDone UndoNewest(const std::vector<journal::RunInfo>& runs, const UndoJob& job,
                    Reporter& report);

// Marks the newest of `runs` not taken back as passed over (in a dry run, only says which it
// would be), so that the next undo takes the one before it.
UndoDone SkipNewest(const std::vector<journal::RunInfo>& runs, const UndoJob& job,
                    Reporter& report);

// Each run as three lines of result: its name, when it began, its site and state; its command
// line; what it changed.
void ListRuns(const std::vector<journal::RunInfo>& runs, Reporter& report);

// Removes the journals of `runs` beyond the newest `keep` of each site, or older than
// `max_age` seconds (0: any age), and says how many went.
void PruneRuns(const std::vector<journal::RunInfo>& runs, int keep, long long max_age, bool quiet,
               Reporter& report);

}  // namespace runs
