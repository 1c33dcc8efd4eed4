// Taking a run back from its journal: each change undone in the reverse order it was made,
// with the same safe save as every other write. A file changed since the run (by another
// program, or by a later run not undone first) is left as it is and named, unless forced.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "journal/Store.h"

namespace journal {

struct UndoOptions {
  bool dry_run = false;  // say what would be done, change nothing
  bool force = false;    // undo over files changed since the run
  bool sync = true;      // every file and folder flushed, as saves are
};

struct UndoOutcome {
  long long restored = 0, removed = 0, renamed = 0, relinked = 0;
  long long not_made = 0;  // changes the run recorded but never made (it was cut short)
  // What was done (or, in a dry run, would be), one line each: "PATH: restored".
  std::vector<std::string> done;
  // The changes left as they are, each "PATH: why".
  std::vector<std::string> refused;
  // Why the run could not be marked as taken back, or "": the next undo would then take the
  // same run again.
  std::string not_marked;
};

// Undoes the records of `run` not undone yet, newest first, and marks in the run those taken
// back (the whole run, when none was refused). `said` gets each line of `done` as it happens.
// A journal with a line that is no record (Records.h) is not undone at all, forced or not: its
// one refusal is "JOURNAL:LINE: why; nothing of this run is undone" (LINE from 1), and the run
// is not marked.
UndoOutcome UndoRun(const RunInfo& run, const UndoOptions& options,
                    const std::function<void(const std::string&)>& said = {});

}  // namespace journal
