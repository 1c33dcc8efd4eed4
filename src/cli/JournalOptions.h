// --journal DIR and --no-journal, which every command that changes files takes, turned into
// what a run's journal needs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "runs/RunJournal.h"

namespace CLI {
class App;
}

namespace cli {

struct JournalOptions {
  std::string dir;           // --journal DIR: the store; "" for the default
  bool off = false;          // --no-journal
  bool wait = false;         // --wait
  std::string command_line;  // the run's command line, as `undo --list` shows it
};

// Adds --journal DIR, --no-journal and --wait to a command that changes files.
void AddJournalOptions(CLI::App& cmd, JournalOptions& o);

// Adds --wait alone (undo, which has its own journal options).
void AddWaitOption(CLI::App& cmd, bool& wait);
// "; give --wait to wait for it to end" after the refusal of a lock another run holds, else "".
std::string WaitHint(const platform::Error& refusal);

// The run's journal as JournalAsked gives it, with the lock of the site of `paths` taken
// first, before the run lists its files (runs::LockSiteFirst); nothing, with the reason said,
// when it cannot be taken (another run holds the site).
std::optional<runs::JournalOptions> JournalFirst(const JournalOptions& o,
                                                 const std::vector<std::string>& paths,
                                                 bool dry_run, const Streams& s);

// The store folder the options and the environment name ("" when none can be found).
std::string JournalStore(const std::string& dir, const Streams& s);

// The run's journal as the options and the environment ask for it.
runs::JournalOptions JournalAsked(const JournalOptions& o, const Streams& s);

}  // namespace cli
