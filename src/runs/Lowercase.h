// The lowercase run: every file given (for a folder, every file and folder under it) renamed to
// its lowercase name, the symbolic links to them pointed at the new names, and the references
// that named a renamed file by its old name mended in the pages and their style sheets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runs/Backup.h"
#include "runs/Diff.h"
#include "runs/FileList.h"
#include "runs/RenameRun.h"
#include "runs/Reporter.h"
#include "runs/RunJournal.h"

namespace runs {

struct LowercaseJob {
  std::vector<std::string> paths;  // as given: a folder named here keeps its own name
  FileList files;                  // the files of `paths` and the list
  bool files_only = false;         // folders keep their names
  bool unicode = false;            // lower every letter of a UTF-8 name, not only A to Z
  // The site root the references are mended from; none: the references are left as they are.
  std::optional<std::string> mend_root;
  std::string encoding;  // the pages' references are read in it; "" for each page's own
  BackupPolicy backups;  // of the pages mended
  bool dry_run = false;
  bool quiet = false;             // no summary
  std::optional<DiffStyle> diff;  // with dry_run: each mended file's change
  bool sync = true;               // flush what is written to disk
  JournalOptions journal;
};

struct LowercaseDone {
  // Nothing at all was done: two names would clash, or the journal could not be begun
  // (reported).
  bool refused = false;
  RenameTally tally;     // files and folders renamed, links re-pointed, failures
  long long mended = 0;  // references mended
  bool failed = false;   // something failed (reported), or a folder could not be read

  long long renamed() const { return tally.renamed + tally.folders; }
};

LowercaseDone LowercaseAndMend(const LowercaseJob& job, Reporter& report);

}  // namespace runs
