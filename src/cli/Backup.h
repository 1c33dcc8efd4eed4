// The backups that `replace --backup` keeps of each page before it is rewritten, named the way
// the GNU tools name theirs, and what `restore` needs to find them again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/Cli.h"
#include "platform/SafeSave.h"

namespace CLI {
class App;
}

namespace cli {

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
  // The name of the next backup of `page`: never that of an earlier numbered backup.
  std::string NameFor(const std::string& page) const;
};

// Whether a file name is a backup's: it ends in `suffix`, or in "~" as the default simple
// backups and all numbered ones (".~N~") do.
bool IsBackupName(std::string_view name, std::string_view suffix);

// Whether a file found by walking a folder is a page to work on: a page name that is not a
// backup's, so that an earlier run's backups are neither rewritten nor backed up again.
bool IsPageNotBackup(const std::string& name, std::string_view suffix);

// The highest N of the numbered backups PAGE.~N~ beside `page`; 0 when there are none.
long HighestNumberedBackup(const std::string& page);

// The newest backup of `page`: its highest numbered one, else PAGE + suffix; "" when it has
// none.
std::string NewestBackup(const std::string& page, const std::string& suffix);

// The backup suffix: `given` (by --suffix) when set, else SIMPLE_BACKUP_SUFFIX, else "~".
// An empty suffix, or one with a "/", is a usage error: nothing, with the error on standard
// error.
std::optional<std::string> BackupSuffix(const std::optional<std::string>& given, const Streams& s);

// The backups --backup[=CONTROL] (`backup`: its CONTROL, "-" without one, empty when not
// given), --suffix, VERSION_CONTROL and SIMPLE_BACKUP_SUFFIX ask for, as the GNU tools read
// them: --suffix alone asks for them too. Nothing for a usage error (said on standard error).
std::optional<BackupPolicy> BackupsAsked(const std::string& backup,
                                         const std::optional<std::string>& suffix_given,
                                         const Streams& s);

// Adds --suffix=SUFFIX to a command.
void AddSuffixOption(CLI::App& cmd, std::optional<std::string>& suffix);

}  // namespace cli
