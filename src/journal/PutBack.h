// The steps of an undo below its records: reaching the files a record names, and putting a
// run's kept files back in their place.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "journal/Records.h"
#include "platform/Folder.h"
#include "platform/Place.h"
#include "platform/ReadFile.h"
#include "platform/Result.h"

namespace journal {

// Each record's files are reached from "/" one name at a time, following no symbolic link:
// the paths were recorded as the system resolved them, so a link on the way now is a change.
class Reach {
 public:
  platform::Result<platform::Place> PlaceOf(const std::string& path);
  // Once a folder is renamed, the folders below it are reached anew.
  void Forget() { folders_.clear(); }
  const std::vector<std::shared_ptr<const platform::Folder>>& Written() const { return written_; }
  void WroteIn(const platform::Place& p);

 private:
  std::shared_ptr<platform::Folder> top_;
  std::map<std::string, std::shared_ptr<const platform::Folder>> folders_;
  std::vector<std::shared_ptr<const platform::Folder>> written_;
};

// The name of the kept file K in a run's folder, and its path.
std::string KeptName(std::int64_t k);
std::string KeptPath(const std::string& run_folder, std::int64_t k);

// Puts the kept file K itself back in place of the file at `at`, which is `now`: a link to it
// under a temporary name beside the file, renamed over it. The file then is the old one, the
// same inode with its bytes, owner, mode and times, so that the run before this one finds
// it as it left it. False, with nothing changed, when the kept file is a copy on another file
// system, or the link cannot be made.
bool LinkKeptOver(const std::string& run_folder, std::int64_t k, const platform::Place& at,
                  const platform::FileStamp& now);

// Puts the file a remove record kept back at its name, never over another: the kept file
// itself where it is on the same file system, else a copy given its owner and mode.
platform::Status LinkKeptBack(const std::string& run_folder, const RemoveRecord& removed,
                              const platform::Place& at, bool sync);

}  // namespace journal
