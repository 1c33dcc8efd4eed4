#include "runs/RunJournal.h"

#include <set>

#include "journal/Journal.h"
#include "journal/SiteLock.h"
#include "platform/PathText.h"
#include "vcl/core/Classes.h"

namespace runs {

JournalSite JournalSiteOf(const std::vector<std::string>& paths, const FileList& files) {
  std::vector<std::string> given = paths;
  given.insert(given.end(), files.listed.begin(), files.listed.end());
  JournalSite site{platform::CommonFolder(given), {}};
  std::set<std::string> served;
  for (const std::string& path : given)
    served.insert(platform::CommonFolder({path}));
  site.served.assign(served.begin(), served.end());
  return site;
}

platform::Status LockSiteFirst(JournalOptions& o, const std::vector<std::string>& paths,
                               bool dry_run) {
  if (o.off || dry_run || o.store.empty() || paths.empty())
    return {};
  // A path that is missing is the run's to report; the lock is then taken when the journal
  // begins.
  const std::string root = platform::CommonFolder(paths);
  if (!platform::Exists(root))
    return {};
  // A store inside the site is the journal's to refuse, before anything is made there.
  if (!journal::RefuseStoreInsideServed(o.store, JournalSiteOf(paths, {}).served, root))
    return {};
  platform::Result<journal::SiteLock> lock =
      journal::SiteLock::Take(o.store, root, o.command_line, o.wait);
  if (!lock)
    return lock.error();
  o.held = std::make_shared<journal::SiteLock>(std::move(lock).value());
  return {};
}

RunJournal::RunJournal() = default;
RunJournal::~RunJournal() = default;

platform::Status RunJournal::Begin(const JournalOptions& o, const JournalSite& site, bool sync,
                                   bool dry_run) {
  if (o.off || dry_run)
    return {};
  journal::Settings settings;
  settings.store = o.store;
  settings.command = o.command_line;
  settings.sync = sync;
  settings.served = site.served;
  platform::Result<std::unique_ptr<journal::Journal>> begun =
      journal::Journal::Begin(settings, site.root);
  if (!begun)
    return begun.error();
  // Taken once the store is known to be a good one; a run refused here changed nothing, and
  // its journal, with no change in it, leaves nothing.
  if (o.held && o.held->held() &&
      o.held->site_folder() == platform::FolderOf(begun.value()->folder())) {
    lock_ = o.held;
  } else {
    platform::Result<journal::SiteLock> lock =
        journal::SiteLock::Take(o.store, site.root, o.command_line, o.wait);
    if (!lock)
      return lock.error();
    lock_ = std::make_shared<journal::SiteLock>(std::move(lock).value());
  }
  journal_ = std::move(begun).value();
  return {};
}

platform::ChangeRecorder* RunJournal::recorder() {
  return journal_.get();
}

platform::Status RunJournal::Finish() {
  if (!journal_)
    return {};
  platform::Status done = journal_->Finish();
  journal_.reset();
  lock_.reset();
  return done;
}

bool RunJournal::Begin(const JournalOptions& o, const std::vector<std::string>& paths,
                       const FileList& files, bool sync, bool dry_run, Reporter& report) {
  platform::Status begun = Begin(o, JournalSiteOf(paths, files), sync, dry_run);
  if (!begun)
    report.Problem("cannot keep the journal of this run: " + vcl::Describe(begun.error()) +
                   ". Nothing was changed.");
  return begun.ok();
}

bool RunJournal::Finish(Reporter& report) {
  platform::Status done = Finish();
  if (!done)
    report.Problem("the journal of this run could not be finished: " + vcl::Describe(done.error()));
  return done.ok();
}

}  // namespace runs
