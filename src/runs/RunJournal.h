// The journal each run that changes files keeps (journal/Journal.h), so that `undo` can take
// the run back: the site it is kept for, begun before the first change and finished after the
// last.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ChangeRecorder.h"
#include "platform/Result.h"
#include "runs/FileList.h"
#include "runs/Reporter.h"

namespace journal {
class Journal;
class SiteLock;
}  // namespace journal

namespace runs {

struct JournalOptions {
  std::string store;         // the store folder (journal::StoreFolder); "" for none
  bool off = false;          // keep no journal
  std::string command_line;  // the run's command line, as `undo --list` shows it
  bool wait = false;         // wait for another run over the site to end, rather than refuse
  // The site's lock, taken before the run listed its files (LockSiteFirst); none: taken when
  // the journal begins.
  std::shared_ptr<journal::SiteLock> held;
};

// Takes the lock of the site of `paths` (the folder that holds them all) before a run lists
// its files, so that the files it lists are not changed by another run before it begins; for
// JournalOptions::held. Nothing is taken for a dry run or without a journal.
platform::Status LockSiteFirst(JournalOptions& o, const std::vector<std::string>& paths,
                               bool dry_run);

// The site a run's journal is kept for: the deepest folder that holds every path and line of
// the list; and the folders a web server may publish, where the journal may not be: each path
// that is a folder, and the folder of each file named.
struct JournalSite {
  std::string root;
  std::vector<std::string> served;
};
JournalSite JournalSiteOf(const std::vector<std::string>& paths, const FileList& files);

class RunJournal {
 public:
  RunJournal();
  ~RunJournal();
  // Takes the site's lock (journal/SiteLock.h) and begins the journal of a run over `site`,
  // unless turned off or `dry_run`; the lock is held until Finish. Fails when one is wanted and
  // cannot be begun, or another run holds the site: nothing may change then.
  platform::Status Begin(const JournalOptions& o, const JournalSite& site, bool sync, bool dry_run);
  // The recorder to give the run: null without a journal.
  platform::ChangeRecorder* recorder();
  // Ends the journal; fails when it could not be written.
  platform::Status Finish();

  // Begin and Finish for a run that reports: a failure is told to `report`, and the result is
  // whether it went well (for Begin: whether the run may change anything). The site is that of
  // the `paths` given and the `files` of their list (JournalSiteOf).
  bool Begin(const JournalOptions& o, const std::vector<std::string>& paths, const FileList& files,
             bool sync, bool dry_run, Reporter& report);
  bool Finish(Reporter& report);

 private:
  std::shared_ptr<journal::SiteLock> lock_;  // let go after the journal is finished
  std::unique_ptr<journal::Journal> journal_;
};

}  // namespace runs
