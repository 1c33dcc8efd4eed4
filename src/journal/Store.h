// The store of journals: a folder per site root (named for the root, which it holds in its
// file `root`), and in it a folder per run, named for the time the run began so that names
// sort as runs do. What `undo --list` shows and `undo --prune` removes.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "journal/Records.h"
#include "platform/Fd.h"
#include "platform/Result.h"

namespace journal {

// Opens the store folder, made (with the folders above it) when missing. It must be a folder,
// no symbolic link, of the user running this, that no one else may write in. Fails with
// Op::kCreate naming the folder.
platform::Result<platform::Fd> OpenStore(const std::string& store);

// The name of the folder of the site at `root` (a real, absolute path) in the store: the
// root's last name, kept to safe characters, and a hash of the whole path.
std::string SiteFolderName(const std::string& root);

// A new run's folder name, of the time now: later runs have names that sort after it.
std::string NewRunName();

enum class Undone { kNo, kPartly, kWhole };

struct RunInfo {
  std::string folder;   // the run's folder
  std::string name;     // its name in the site's folder
  std::string root;     // the site root it ran over
  std::string command;  // its command line
  time_t started = 0;
  bool finished = false;  // false for a run cut short
  long long pages = 0, created = 0, backups = 0, removed = 0, renames = 0, relinks = 0;
  Undone undone = Undone::kNo;
};

// The runs over `site` (a real, absolute folder path) or a folder below it, newest first.
// "" for every run in the store.
std::vector<RunInfo> RunsOver(const std::string& store, const std::string& site);

// One line of a run's journal: its number (from 0) and the record read from it, or why it
// is none.
struct JournalLine {
  size_t number = 0;
  Decoded decoded;
};

// The path of a run's journal file.
std::string JournalPath(const std::string& run_folder);

// The lines of a run's journal, in order. A last line cut short (a run that ended while
// writing it) is left out: the change it would have recorded was not made.
std::vector<JournalLine> ReadJournal(const std::string& run_folder);

// The numbers of the records an undo has taken back, and whether the whole run was.
std::vector<size_t> UndoneRecords(const std::string& run_folder, bool& whole);
// Adds to the run's list of records taken back (`whole`: every one is).
platform::Status MarkUndone(const std::string& run_folder, const std::vector<size_t>& numbers,
                            bool whole, bool sync);

// The runs in one site's folder, newest first.
std::vector<RunInfo> RunsIn(const std::string& site_folder);

// Reads a run's folder; nothing but its name for a folder that holds no journal. A line that
// is no record is not counted (an undo of the run refuses the journal, naming the line).
RunInfo ReadRunInfo(const std::string& folder);

// Removes the runs among `runs` (newest first) beyond the first `keep` of each site, and those
// older than `max_age` seconds when it is above 0. The names of the runs removed.
std::vector<std::string> PruneRuns(const std::vector<RunInfo>& runs, int keep, long long max_age);

// Removes a run's folder and everything in it (its own files only: it holds no folders).
platform::Status RemoveRun(const std::string& folder);

}  // namespace journal
