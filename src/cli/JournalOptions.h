// --journal DIR and --no-journal, which every command that changes files takes, turned into
// what a run's journal needs.
#pragma once

#include <string>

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

// The store folder the options and the environment name ("" when none can be found).
std::string JournalStore(const std::string& dir, const Streams& s);

// The run's journal as the options and the environment ask for it.
runs::JournalOptions JournalAsked(const JournalOptions& o, const Streams& s);

}  // namespace cli
