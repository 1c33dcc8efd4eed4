// The options that choose the backups a command keeps (--backup[=CONTROL], --suffix), read
// with VERSION_CONTROL and SIMPLE_BACKUP_SUFFIX as the GNU tools read them.
#pragma once

#include <optional>
#include <string>

#include "cli/Cli.h"
#include "runs/Backup.h"

namespace CLI {
class App;
}

namespace cli {

// The backup suffix: `given` (by --suffix) when set, else SIMPLE_BACKUP_SUFFIX, else "~".
// An empty suffix, or one with a "/", is a usage error: nothing, with the error on standard
// error.
std::optional<std::string> BackupSuffix(const std::optional<std::string>& given, const Streams& s);

// The backups --backup[=CONTROL] (`backup`: its CONTROL, "-" without one, empty when not
// given), --suffix, VERSION_CONTROL and SIMPLE_BACKUP_SUFFIX ask for, as the GNU tools read
// them: --suffix alone asks for them too. Nothing for a usage error (said on standard error).
std::optional<runs::BackupPolicy> BackupsAsked(const std::string& backup,
                                               const std::optional<std::string>& suffix_given,
                                               const Streams& s);

// Adds --suffix=SUFFIX to a command.
void AddSuffixOption(CLI::App& cmd, std::optional<std::string>& suffix);

// Adds --backup[=CONTROL], with the help `help`, and --suffix=SUFFIX to a command.
void AddBackupOptions(CLI::App& cmd, std::string& backup, std::optional<std::string>& suffix,
                      const std::string& help);

// The help of --backup for a command that keeps backups of the `what` it changes ("changed
// file"), as replace does.
std::string BackupHelpAsReplace(const char* what);

}  // namespace cli
