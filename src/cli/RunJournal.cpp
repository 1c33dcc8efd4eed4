/*
 * Keeps the journal of one run from start to end. JournalSiteOf works out the site's root and
 * served folders, Begin opens the journal with them, recorder() lends it to the code that changes
 * files, and Finish closes it. Begin has to succeed before the first change, since its error
 * message says that nothing was changed. journal_ is null whenever no journal is being kept, and
 * the methods treat that as a normal state.
 */
#include "cli/RunJournal.h"

#include <CLI/CLI.hpp>
#include <set>

#include "check/Resolver.h"
#include "journal/Journal.h"
#include "vcl/core/Classes.h"

namespace cli {

void AddJournalOptions(CLI::App& cmd, JournalOptions& o) {
  cmd.add_option("--journal", o.dir,
                 "Keep the journal that `undo` takes the run back with in DIR (default: "
                 "$XDG_STATE_HOME/quillbrook, else ~/.local/state/quillbrook); never inside the "
                 "site")
      ->type_name("DIR");
  cmd.add_flag("--no-journal", o.off, "Keep no journal: the run cannot be undone (scratch copies)");
}

std::string JournalStore(const std::string& dir, const Streams& s) {
  return journal::StoreFolder(dir, s.Env("XDG_STATE_HOME").value_or(""),
                              s.Env("HOME").value_or(""));
}

JournalSite JournalSiteOf(const CommonOptions& o, const FileList& files) {
  std::vector<std::string> given = o.paths;
  // The listed files count along with the paths from the command line, so the root covers both.
  given.insert(given.end(), files.listed.begin(), files.listed.end());
  JournalSite site{check::CommonFolder(given), {}};
  std::set<std::string> served;
  // The set drops repeats and sorts: two paths that give the same folder leave one entry in
  // `served`.
  for (const std::string& path : given)
    served.insert(check::CommonFolder({path}));
  site.served.assign(served.begin(), served.end());
  return site;
}

RunJournal::RunJournal() = default;
// Defined here, where Journal.h is included, because destroying the owned journal needs its full
// type.
RunJournal::~RunJournal() = default;

bool RunJournal::Begin(const JournalOptions& o, const JournalSite& site, bool sync, bool dry_run,
                       const Streams& s) {
  // True means that the run may go on, not that a journal exists; recorder() is null after this
  // return.
  if (o.off || dry_run)
    return true;
  journal::Settings settings;
  settings.store = JournalStore(o.dir, s);
  settings.command = o.command_line;
  settings.sync = sync;
  settings.served = site.served;
  platform::Result<std::unique_ptr<journal::Journal>> begun =
      journal::Journal::Begin(settings, site.root);
  if (!begun) {
    PrintLine(s.err, kErrorPrefix +
                         ("cannot keep the journal of this run: " + vcl::Describe(begun.error())) +
                         ". Nothing was changed.");
    return false;
  }
  journal_ = std::move(begun).value();
  return true;
}

platform::ChangeRecorder* RunJournal::recorder() {
  // The journal stays owned by this object, so the pointer must not be used after Finish, which
  // destroys it.
  return journal_.get();
}

bool RunJournal::Finish(const Streams& s) {
  if (!journal_)
    return true;
  platform::Status done = journal_->Finish();
  // Reset even when finishing failed, so a second call finds no journal and returns true. The
  // status was taken before, so its error can still be described.
  journal_.reset();
  if (!done) {
    PrintLine(s.err, kErrorPrefix + ("the journal of this run could not be finished: " +
                                     vcl::Describe(done.error())));
    return false;
  }
  return true;
}

}  // namespace cli
