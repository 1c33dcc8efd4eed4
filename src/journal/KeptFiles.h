// The old files a run keeps in its folder, `kN`, so that undo can put them back: a hard link
// to the old file where the run's folder is on the file system of the site (the save puts a
// new file in place, so the old one is left as it was and costs no copy), else a copy that
// takes the file's status. Each old file is kept once. Not locked: the journal's lock guards it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/Fd.h"
#include "platform/Files.h"
#include "platform/Place.h"
#include "platform/ReadFile.h"
#include "platform/Result.h"

namespace journal {

// What Keep gives for a file that is no longer the version read: nothing is kept, and the save
// that was to replace it refuses it with its own reason.
inline constexpr std::int64_t kChanged = -1;

class KeptFiles {
 public:
  // The run's folder, open as `dir` (which outlives this) at `folder`.
  KeptFiles(int dir, std::string folder) : dir_(dir), folder_(std::move(folder)) {}

  // Keeps the file at `at`, read as `old`: the number N of its kept file, or kChanged. Linking
  // it moves its change time: `old` is updated to the file's stamp after the link.
  platform::Result<std::int64_t> Keep(const platform::Place& at, platform::FileStamp& old);

  // Whether entries were made in the run's folder since it was last flushed (kept files, or
  // others the journal notes), and the note that they were, and that the folder was flushed.
  bool entries_changed() const { return entries_changed_; }
  void NoteEntriesChanged() { entries_changed_ = true; }
  void EntriesFlushed() { entries_changed_ = false; }

  // Puts the bytes of the copies made since the last call on disk, and closes them; with
  // `sync` false, only closes them. The error names the run's folder.
  platform::Status FlushCopies(bool sync);

 private:
  platform::Result<std::int64_t> Link(const platform::Place& at, platform::FileStamp& old,
                                      const std::string& name, bool& linked);
  platform::Result<std::int64_t> Copy(const platform::Place& at, const platform::FileStamp& old,
                                      const std::string& name);

  int dir_;
  std::string folder_;
  bool entries_changed_ = false;  // kept files linked or made since the last flush
  bool links_work_ = true;        // false once a link across file systems failed
  std::int64_t next_ = 0;
  std::map<platform::FileId, std::int64_t> kept_;           // each old file kept once
  std::map<platform::FileId, platform::FileStamp> linked_;  // old files' stamps once linked
  std::vector<platform::Fd> unflushed_copies_;
};

// A failure to write the journal. Its message is "Stream write error", which names no file,
// and a run reports it against the page it was about to change: the reason names the journal's
// file, so that the full disk is looked for where it is.
platform::Error WriteError(const std::string& path, int code);

}  // namespace journal
