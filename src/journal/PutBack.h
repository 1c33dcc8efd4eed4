// The steps of an undo below its records: reaching the files a record names, and putting a
// run's kept files back in their place.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "journal/Records.h"
#include "platform/Files.h"
#include "platform/Folder.h"
#include "platform/Place.h"
#include "platform/ReadFile.h"
#include "platform/Result.h"

namespace journal {

// Each record's files are reached from the run's root one name at a time, following no
// symbolic link: the paths were recorded as the system resolved them, so a link on the way now
// is a change. A bounded number of folders is held open, whatever the number the run went
// through: one let go is flushed then (when it was written in and flushes are asked for), and
// reached again by its name, and known again by its identity.
class Reach {
 public:
  // How many folders below the root are held open at most.
  static constexpr size_t kHeld = 32;

  explicit Reach(bool sync = true) : sync_(sync) {}

  // Opens the run's root (a real, absolute path), from "/" one name at a time.
  platform::Status Open(const std::string& root);
  // The place of the file at `path`, which lies below the root.
  platform::Result<platform::Place> PlaceOf(const std::string& path);
  void WroteIn(const platform::Place& p);
  // The name `from` (an absolute path, as `to`) was renamed `to`: what was reached below `from`
  // is below `to` now.
  void Renamed(const std::string& from, const std::string& to);
  // Flushes the folders held that were written in since they were last flushed.
  void SyncWritten();

 private:
  struct Held {
    std::shared_ptr<const platform::Folder> folder;
    bool written = false;
    std::uint64_t used = 0;
  };
  std::string Relative(const std::string& folder) const;
  void LetGo(std::map<std::string, Held>::iterator it);
  void LetGoOne();

  bool sync_;
  std::string root_;
  std::shared_ptr<const platform::Folder> root_folder_;
  bool root_written_ = false;
  std::map<std::string, Held> held_;               // by path below the root
  std::map<std::string, platform::FileId> known_;  // every folder reached, by path below the root
  std::uint64_t clock_ = 0;
};

// The name of the kept file K in a run's folder, and its path.
std::string KeptName(std::int64_t k);
std::string KeptPath(const std::string& run_folder, std::int64_t k);

// Puts the kept file K itself back in place of the file at `at`, which is `now`: a link to it
// under a temporary name beside the file, renamed over it. The file then is the old one, the
// same inode with its bytes, owner, mode and times, so that the run before this one finds
// it as it left it. False, with nothing changed, when the kept file is a copy on another file
// system, has other names, or the link cannot be made.
// A kept symbolic link (the link that sat at a backup's name) is put back, as a link, only
// with `link_allowed`.
bool LinkKeptOver(const platform::Folder& run, std::int64_t k, const platform::Place& at,
                  const platform::FileStamp& now, bool link_allowed = false);

// Puts the file a remove record kept back at its name, never over another: the kept file
// itself where it is on the same file system and has no other name, else a copy given its
// owner and mode.
platform::Status LinkKeptBack(const std::shared_ptr<const platform::Folder>& run,
                              const RemoveRecord& removed, const platform::Place& at, bool sync);

// The kept file K of the run open as `run`: what sits at its name, which must be a regular
// file (a symbolic link there is refused, never followed, unless `link_allowed`). Fails with
// Op::kOpen naming it.
platform::Result<platform::FileStamp> KeptStamp(const platform::Folder& run, std::int64_t k,
                                                bool link_allowed = false);

// Removes the temporary names beside `at` that are links to the kept file K: an undo cut short
// between linking K beside its place and renaming it there leaves one, which would otherwise
// give K a second name. Returns K's status after.
platform::Result<platform::FileStamp> DropStrayLinks(const platform::Folder& run, std::int64_t k,
                                                     const platform::Place& at);

// Reads the kept file K whole, following no link; with `to_write` (its bytes go into the site),
// only a kept file with no other name. Fails with Op::kOpen naming it.
platform::Result<std::string> ReadKept(const std::shared_ptr<const platform::Folder>& run,
                                       std::int64_t k, bool to_write);

}  // namespace journal
