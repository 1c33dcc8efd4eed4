// The journal each command that changes files keeps of its run (journal/Journal.h), so that
// `undo` can take the run back: --journal DIR and --no-journal, the journal begun before the
// first change and finished after the last.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/Common.h"
#include "platform/ChangeRecorder.h"

namespace CLI {
class App;
}

namespace journal {
class Journal;
}

namespace cli {

struct JournalOptions {
  std::string dir;           // --journal DIR: the store; "" for the default
  bool off = false;          // --no-journal
  std::string command_line;  // the run's command line, as `undo --list` shows it
};

// Adds --journal DIR and --no-journal to a command that changes files.
void AddJournalOptions(CLI::App& cmd, JournalOptions& o);

// The store folder the options and the environment name ("" when none can be found).
std::string JournalStore(const std::string& dir, const Streams& s);

// The site a run's journal is kept for: the deepest folder that holds every PATH and line of
// --list; and the folders a web server may publish, where the journal may not be: each PATH
// that is a folder, and the folder of each file named.
struct JournalSite {
  std::string root;
  std::vector<std::string> served;
};
JournalSite JournalSiteOf(const CommonOptions& o, const FileList& files);

class RunJournal {
 public:
  RunJournal();
  ~RunJournal();
  // Begins the journal of a run over `root`, unless turned off or `dry_run`. False, with the
  // reason said on standard error, when one is wanted and cannot be begun: nothing may change.
  bool Begin(const JournalOptions& o, const JournalSite& site, bool sync, bool dry_run,
             const Streams& s);
  // The recorder to give the run: null without a journal.
  platform::ChangeRecorder* recorder();
  // Ends the journal; false, with the reason said, when it could not be written.
  bool Finish(const Streams& s);

 private:
  std::unique_ptr<journal::Journal> journal_;
};

}  // namespace cli
