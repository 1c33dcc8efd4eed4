// The backups that `replace --backup` keeps of each page before it is rewritten, named the way
// the GNU tools name theirs, and what `restore` needs to find them again.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/SafeSave.h"

namespace platform {
class Folder;
struct Place;
}  // namespace platform

namespace runs {

// The numbers N of the numbered backups PAGE.~N~ in the folders a run works in. Each folder is
// listed once, at its first use, however many pages it holds, and the numbers are kept up to
// date as the run makes and removes backups. A folder is known by the path it is reached by.
// Safe to share between threads.
class BackupNumbers {
 public:
  // The highest N of the numbered backups beside the page `page` (a path); 0 when there are
  // none. Its folder is listed by path.
  long Highest(const std::string& page);
  // The same for the page at `place`, whose folder is listed as held open.
  long Highest(const platform::Place& place);
  // The number the next numbered backup of `page` takes, taken for it: it is never given
  // again in this run, whether or not the backup is then made.
  long TakeNext(const std::string& page);
  // The numbered backup N of the page at `place` is gone.
  void Removed(const platform::Place& place, long n);

 private:
  using Numbers = std::set<long>;
  struct FolderNumbers {
    std::unordered_map<std::string, Numbers> by_page;  // by the page's name
  };
  FolderNumbers& Listed(const std::string& folder, const platform::Folder* open);
  static long HighestOf(const FolderNumbers& folder, const std::string& name);

  std::mutex mutex_;  // guards folders_
  std::unordered_map<std::string, FolderNumbers> folders_;
};

// Which backups are made: none; numbered (PAGE.~1~, PAGE.~2~, ...); numbered where a page
// has numbered ones already and simple otherwise; or simple (PAGE + suffix, replaced each run).
enum class BackupControl { kNone, kNumbered, kExisting, kSimple };

// The control a word names, as VERSION_CONTROL and --backup=CONTROL take them: none or off,
// numbered or t, existing or nil, simple or never. Nothing for any other word.
std::optional<BackupControl> ParseBackupControl(std::string_view word);

inline constexpr char kDefaultBackupSuffix[] = "~";

struct BackupPolicy {
  BackupControl control = BackupControl::kNone;
  std::string suffix = kDefaultBackupSuffix;
  bool On() const { return control != BackupControl::kNone; }
  // The name of the next backup of `page`: never that of an earlier numbered backup, nor of
  // one `numbers` gave earlier in the run.
  std::string NameFor(const std::string& page, BackupNumbers& numbers) const;
};

// Whether a file name is a backup's: it ends in `suffix`, or in "~" as the default simple
// backups and all numbered ones (".~N~") do.
bool IsBackupName(std::string_view name, std::string_view suffix);

// Whether a file found by walking a folder is a page to work on: a page name that is not a
// backup's, so that an earlier run's backups are neither rewritten nor backed up again.
bool IsPageNotBackup(const std::string& name, std::string_view suffix);

// The name (in the page's folder) of the newest backup of the page at `place`: its highest
// numbered one, else the page's name + suffix, which may not exist. `number` receives the
// numbered backup's N, or 0.
std::string NewestBackupName(const platform::Place& place, const std::string& suffix,
                             BackupNumbers& numbers, long& number);

}  // namespace runs
