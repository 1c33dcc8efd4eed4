/*
 * Binds the journal and lock flags and turns them, with the environment, into the
 * runs::JournalOptions a run works with. JournalFirst is the way in for commands that change
 * files: it builds the value through JournalAsked, which gets its folder from JournalStore, and
 * then has LockSiteFirst work on that same value. Callers pass on the value they get back rather
 * than asking for a new one.
 */
#include "cli/JournalOptions.h"

#include <CLI/CLI.hpp>

#include "cli/Common.h"
#include "journal/Journal.h"
#include "journal/SiteLock.h"
#include "vcl/core/Classes.h"

namespace cli {

void AddJournalOptions(CLI::App& cmd, JournalOptions& o) {
  cmd.add_option("--journal", o.dir,
                 "Keep the journal that `undo` takes the run back with in DIR (default: "
                 "$XDG_STATE_HOME/quillbrook, else ~/.local/state/quillbrook); never inside the "
                 "site")
      ->type_name("DIR");
  cmd.add_flag("--no-journal", o.off, "Keep no journal: the run cannot be undone (scratch copies)");
  AddWaitOption(cmd, o.wait);
}

std::string WaitHint(const platform::Error& refusal) {
  // The hint is given only when another run holds the lock, since waiting would not cure a
  // different error.
  return journal::HeldByAnotherRun(refusal) ? "; give --wait to wait for it to end" : "";
}

void AddWaitOption(CLI::App& cmd, bool& wait) {
  cmd.add_flag("--wait", wait,
               "When another run is changing the site (or taking a run of it back), wait for it "
               "to end instead of refusing");
}

std::string JournalStore(const std::string& dir, const Streams& s) {
  // An unset variable and one set to nothing both reach StoreFolder as "".
  return journal::StoreFolder(dir, s.Env("XDG_STATE_HOME").value_or(""),
                              s.Env("HOME").value_or(""));
}

runs::JournalOptions JournalAsked(const JournalOptions& o, const Streams& s) {
  // --no-journal wins over --journal DIR: the store stays empty and the environment is not read.
  // `held` starts empty, as no lock has been asked for yet.
  return {.store = o.off ? std::string() : JournalStore(o.dir, s),
          .off = o.off,
          .command_line = o.command_line,
          .wait = o.wait,
          .held = {}};
}

std::optional<runs::JournalOptions> JournalFirst(const JournalOptions& o,
                                                 const std::vector<std::string>& paths,
                                                 bool dry_run, const Streams& s) {
  runs::JournalOptions journal = JournalAsked(o, s);
  if (platform::Status locked = runs::LockSiteFirst(journal, paths, dry_run); !locked) {
    PrintLine(s.err, kErrorPrefix + ("nothing was changed: " + vcl::Describe(locked.error())) +
                         WaitHint(locked.error()));
    return std::nullopt;
  }
  return journal;
}

}  // namespace cli
