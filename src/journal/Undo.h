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

// What an undo tells as it goes: each line of `done` as it happens, and each refusal as it is
// made (a refusal marked in the run as final is marked only once it has been told).
struct UndoTold {
  std::function<void(const std::string&)> done;
  std::function<void(const std::string&)> refused;
};

// Undoes the records of `run` not undone yet, newest first, and marks in the run each one taken
// back as it goes (the marks reach the disk after the changes they mark, so that an undo cut
// short is finished by the next). A record left as it is is marked once told: "declined" (a file
// changed since the run, which --force may take back later) or, forced, "refused"; one refused
// for a cause that may pass (a full disk, say) is not marked, and is tried again. The run counts
// as undone when every record is taken back or marked.
//
// The run's folder and its files must be the user's own, reached from the store without a
// link, and every record's path must lie below the run's root (the site's), with no "." or ".."
// name: a journal that is not, or that holds a line that is no record (Records.h), is not
// undone at all, forced or not: its one refusal is "JOURNAL:LINE: why; nothing of this run is
// undone" (LINE from 1), or "FOLDER: why; ..." for the run's folder, and the run is not marked.
UndoOutcome UndoRun(const RunInfo& run, const UndoOptions& options, const UndoTold& told = {});

// Marks the run as passed over: undo takes the one before it next. Fails naming the run's file.
platform::Status SkipRun(const RunInfo& run, bool sync);

}  // namespace journal
