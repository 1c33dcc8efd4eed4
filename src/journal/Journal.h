// The journal of a run: before a run changes a file, it records the change here, with the
// file's old bytes, so that `undo` can take the run back. Journals live outside the site (a web
// server must never publish old pages): in a store folder, one folder per site root and, in it,
// one folder per run.
//
// A run's folder holds `journal`, one record per line (Records.h), and the kept old files
// `kN` (KeptFiles.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "journal/KeptFiles.h"
#include "journal/Records.h"
#include "platform/ChangeRecorder.h"
#include "platform/Fd.h"
#include "platform/Files.h"

namespace journal {

// How many runs of a site are kept when no number is given.
inline constexpr int kDefaultKeep = 10;

struct Settings {
  std::string store;        // the store folder (StoreFolder)
  std::string command;      // the command line, as the run list shows it
  bool sync = true;         // records reach the disk before the changes they record
  int keep = kDefaultKeep;  // the site's runs kept once this one is finished
  // The folders a web server may publish, which the store may not lie in: the folders the user
  // named, and those of the files named. None: the root alone.
  std::vector<std::string> served;
};

// The folder journals are kept in: `given` when set, else $XDG_STATE_HOME/quillbrook, else
// $HOME/.local/state/quillbrook; "" when neither variable is set.
std::string StoreFolder(const std::string& given, const std::string& xdg_state_home,
                        const std::string& home);

// Refuses a store that lies (or, where it is still to be made, would lie) inside one of the
// `served` folders (Settings::served), or inside `root` when none is given: Op::kCreate naming
// the store.
platform::Status RefuseStoreInsideServed(const std::string& store,
                                         const std::vector<std::string>& served,
                                         const std::string& root);

class Journal final : public platform::ChangeRecorder {
 public:
  // Begins the journal of a run over the site at `root` (a folder). The store is made when
  // missing (mode 0700) and must belong to the user running this and be writable by no one
  // else; it may not lie inside a served folder (Settings::served). Fails with Op::kCreate
  // naming the folder.
  static platform::Result<std::unique_ptr<Journal>> Begin(const Settings& settings,
                                                          const std::string& root);
  ~Journal() override;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  platform::Status Replacing(const platform::Place& at, platform::FileStamp& old,
                             const platform::FileStamp& now) override;
  platform::Status Creating(const platform::Place& at, const platform::FileStamp& now) override;
  platform::Status BackingUp(const platform::Place& page, platform::FileStamp& old,
                             const platform::Place& backup) override;
  platform::Status Removing(const platform::Place& at, const platform::FileStamp& was) override;
  platform::Status Renaming(const platform::Folder& folder, const std::string& from,
                            const std::string& to) override;
  platform::Status Relinking(const platform::Folder& folder, const std::string& name,
                             const std::string& old_text, const std::string& new_text) override;
  platform::Status Durable() override;

  // Ends the run's journal, then removes the site's oldest runs beyond Settings::keep. A run
  // that recorded no change leaves no journal. A journal dropped unfinished (a run that ended
  // on an exception) is finished then.
  platform::Status Finish();

  // The run's folder.
  const std::string& folder() const { return folder_; }

 private:
  Journal() = default;
  platform::Status OpenRun(int store, const std::string& real_root);
  platform::Result<std::string> PathOf(const platform::Folder& folder, const std::string& name);
  platform::Result<std::string> PathOf(const platform::Place& at);
  // Keeps the backup's previous file, if there is one: its kept number, none for a free name.
  platform::Result<std::optional<std::int64_t>> KeepPrevious(const platform::Place& backup);
  void Add(const Record& record);
  // Writes the records kept so far to the journal file; with `sync`, puts them and the kept
  // files on disk (when the run flushes at all).
  platform::Status WriteOut(bool sync);

  Settings settings_;
  std::string folder_;
  std::string site_folder_;
  platform::Fd dir_;      // the run's folder
  platform::Fd records_;  // its journal file
  std::optional<KeptFiles> kept_;
  std::string pending_;
  long changes_ = 0;
  bool finished_ = false;
  // The real paths of the folders of the places recorded, each asked once, by the folder's
  // identity: no folder is held open for it, so that a run over any number of folders holds a
  // bounded number of descriptors.
  std::map<platform::FileId, std::string> folder_paths_;
  mutable std::mutex mutex_;
};

}  // namespace journal
