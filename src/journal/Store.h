// The store of journals: a folder per site root (named for the root, which it holds in its
// file `root`), and in it a folder per run, named for the time the run began so that names
// sort as runs do. What `undo --list` shows and `undo --prune` removes.
#pragma once

#include <cstddef>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "journal/Records.h"
#include "platform/Fd.h"
#include "platform/Files.h"
#include "platform/Folder.h"
#include "platform/Result.h"

namespace journal {

// Opens the store folder, made (with the folders above it) when missing and `make` is set. It
// must be a folder, no symbolic link, of the user running this, that no one else may write in.
// Fails with Op::kCreate naming the folder (code ENOENT for one missing, not made).
platform::Result<platform::Fd> OpenStore(const std::string& store, bool make = true);

// The name of the folder of the site at `root` (a real, absolute path) in the store: the
// root's last name, kept to safe characters, and a hash of the whole path.
std::string SiteFolderName(const std::string& root);

// A new run's folder name, of the time now: later runs have names that sort after it.
std::string NewRunName();

// How far a run has been taken back.
enum class Undone {
  kNo,       // not at all
  kPartly,   // some of its changes, and some are left
  kWhole,    // every change taken back, or told the user it cannot be
  kSkipped,  // passed over with `undo --skip`
};

// What a run's file `undone` says, one mark a line: "N" (record N taken back), "declined N"
// (record N left as it is, as a file changed since the run is, which --force may take back),
// "refused N" (record N cannot be taken back even forced), "whole" (every record is one of
// these), "skipped" (the run was passed over). Each refusal is marked once the user has been
// told. A line that is none of these marks nothing: the record it meant to mark is taken back
// again, with the checks every record gets.
struct UndoneMarks {
  std::set<size_t> done, declined, refused;
  bool whole = false, skipped = false;
};
UndoneMarks ParseUndone(std::string_view text);
// The lines that mark records as `kind` says ("" for taken back, "declined" or "refused").
std::string DoneMarks(const std::vector<size_t>& numbers, const std::string& kind = "");

struct RunInfo {
  std::string folder;   // the run's folder
  std::string name;     // its name in the site's folder
  std::string root;     // the site root it ran over
  std::string command;  // its command line
  time_t started = 0;
  bool finished = false;  // false for a run cut short
  long long pages = 0, created = 0, backups = 0, removed = 0, renames = 0, relinks = 0;
  Undone undone = Undone::kNo;
  long long changes = 0;   // the records of changes its journal holds
  long long left = 0;      // of them, not yet taken back, declined or refused
  long long declined = 0;  // of them, left as they are (--force may take them back)
  long long refusals = 0;  // of them, refused even forced
  // Why the run's folder or its files are not acted on (not the user's own, a link...), or "".
  std::string refused;

  // How the run's folder is reached again: by these names, one at a time, from `base`, each
  // folder the one that was listed (`ids`).
  std::shared_ptr<const platform::Folder> base;
  std::vector<std::string> names;
  std::vector<platform::FileId> ids;
};

// Whether nothing of the run is left to take back (`forced`: by undo --force): undone whole,
// or passed over.
bool IsDone(const RunInfo& run, bool forced = false);

// A store opened as the commands that write journals open it (OpenStore), and the runs in it,
// each reached from it by name, following no symbolic link.
class Store {
 public:
  // Fails as OpenStore fails, naming the store; a store that is missing is not made (ENOENT):
  // it holds no run.
  static platform::Result<Store> Open(const std::string& path);

  const std::string& path() const { return dir_->path(); }

  // The runs over `site` (a real, absolute folder path) or a folder below it, newest first.
  // "" for every run in the store. A site's folder that is not the user's own is left out; a
  // run's folder or file that is not comes with its `refused` set.
  std::vector<RunInfo> RunsOver(const std::string& site) const;

 private:
  explicit Store(platform::Folder dir)
      : dir_(std::make_shared<const platform::Folder>(std::move(dir))) {}
  std::shared_ptr<const platform::Folder> dir_;
};

// The runs over `site` in the store at `store` (none when it cannot be opened as a store).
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
// writing it) is left out: the change it would have recorded was not made. A record that a
// full disk cut in the journal of an earlier version, which then wrote the records of that
// write again after it, is read as that version meant it: each record once.
std::vector<JournalLine> ReadJournal(const std::string& run_folder);
// The same, of a journal's bytes.
std::vector<JournalLine> DecodeJournal(const std::string& bytes);

// The run's folder, reached again as RunInfo says, each folder on the way the user's own and
// the one listed. Fails with Op::kOpen naming the folder.
platform::Result<platform::Folder> OpenRunFolder(const RunInfo& run);

// The journal of the run open as `run`, the user's own file. Fails naming the journal.
platform::Result<std::vector<JournalLine>> ReadJournalIn(const platform::Folder& run);

// The marks of the run open as `run` (none when it has no `undone`); fails when the file is
// not the user's own.
platform::Result<UndoneMarks> ReadMarksIn(const platform::Folder& run);

// Adds `lines` (DoneMarks, "whole\n", "skipped\n") to the run's marks, flushed with `sync`.
platform::Status AddMarks(const platform::Folder& run, const std::string& lines, bool sync);

// The runs in one site's folder, newest first (for the journal that has just written there).
std::vector<RunInfo> RunsIn(const std::string& site_folder);

// Reads a run's folder, reached from the folder above it; nothing but its name for a folder
// that holds no journal. A line that is no record is not counted (an undo of the run refuses
// the journal, naming the line).
RunInfo ReadRunInfo(const std::string& folder);

// Removes the runs among `runs` (newest first) beyond the first `keep` of each site, and those
// older than `max_age` seconds when it is above 0. The names of the runs removed.
std::vector<std::string> PruneRuns(const std::vector<RunInfo>& runs, int keep, long long max_age);

// Removes a run's folder and everything in it (its own files only: it holds no folders),
// reached as RunInfo says.
platform::Status RemoveRun(const RunInfo& run);
// The same, of the run folder at `folder`, reached from the folder above it.
platform::Status RemoveRun(const std::string& folder);

}  // namespace journal
