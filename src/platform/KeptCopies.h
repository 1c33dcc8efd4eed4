// The copies (backups) of a run that wait for their files' flush: a copy kept with the durable
// save of a file in its place (SaveOptions::keep_old_as with `at`, `sync` and `kept`) is
// written at once, its bytes on their way to disk, under its temporary name, and is flushed and
// put in place with its file's own new file, so that one flush serves both. The run owns the
// KeptCopies and passes it to its saves (SaveOptions::kept) and to where it looks for its pages
// (PagePlaces), which put a copy in place before its name is looked for or read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Folder.h"
#include "platform/Result.h"
#include "platform/SafeSave.h"

namespace platform {

class KeptCopies {
 public:
  KeptCopies() = default;
  // The end of the run: a copy whose file was never saved is still put in place.
  ~KeptCopies();
  KeptCopies(const KeptCopies&) = delete;
  KeptCopies& operator=(const KeptCopies&) = delete;

  // Holds `copy`, the copy of the file `file` in `folder` (its own name `name` in the same
  // folder), until its file's flush. A copy already held for that file is put in place first.
  void Hold(const Folder* folder, const std::string& file, const std::string& name,
            PreparedSave copy);
  // Puts the copy kept for `file` in `folder` in place, if there is one.
  Status SettleCopyOf(const Folder* folder, const std::string& file);
  // Before `file` in `folder` is replaced: its copy is in place and that folder flushed.
  Status BeforeReplacing(const Folder* folder, const std::string& file);

  // Before the file `name` in `folder` is read: when a copy waits to be put there (or at that
  // name in a folder of the same path), every copy is put in place, so that the read finds what
  // it would have found had the copy been put in place at once.
  void SettleBeforeReading(const Folder& folder, const std::string& name);
  // The same before a file is looked for by its name, in any ASCII letter case.
  void SettleBeforeFinding(std::string_view name);

  // Every copy waiting put in place, and their folders flushed. Returns the first failure; the
  // copies that failed are removed.
  Status SettleAll();
  // How many copies were put in place (or removed) so far, by any thread: a save out of room
  // for its temporary file tells whether settling freed any.
  std::uint64_t settled() const { return settled_.load(); }

 private:
  struct HeldCopy {
    const Folder* folder;  // the folder of the file and of the copy
    std::string file;      // the name of the file it is a copy of
    std::string name;      // its own name
    PreparedSave copy;
  };

  bool Waits(const Folder& folder, const std::string& name);
  bool WaitsNamed(std::string_view name);
  std::vector<HeldCopy>::iterator Find(const Folder* folder, const std::string& file);
  Status SettleLocked(std::vector<HeldCopy>::iterator at);
  void StillAny();

  std::mutex mutex_;
  std::vector<HeldCopy> held_;
  std::vector<std::shared_ptr<const Folder>> unsynced_;  // a copy was put in place in each
  std::atomic<bool> any_{false};  // a copy is held or a folder unsynced; read without the lock
  std::atomic<std::uint64_t> settled_{0};
};

}  // namespace platform
