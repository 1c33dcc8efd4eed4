/*
 * Declares --backup and --suffix on a command and, once the command line is parsed, turns what
 * they stored into a backup policy. BackupsAsked takes the suffix through BackupSuffix first, then
 * settles the control, falling back on the environment for what was not given. A bad value is
 * printed here, naming the option or variable it came from, and the caller just gets nothing back.
 */
#include "cli/BackupOptions.h"

#include <CLI/CLI.hpp>

#include "cli/Common.h"

namespace cli {

using runs::BackupControl;
using runs::BackupPolicy;
using runs::kDefaultBackupSuffix;
using runs::ParseBackupControl;

std::optional<std::string> BackupSuffix(const std::optional<std::string>& given, const Streams& s) {
  const char* from = given ? "--suffix" : "SIMPLE_BACKUP_SUFFIX";
  // Only a missing value falls through to the default: an empty one that was given stays empty and
  // is refused below.
  const std::string suffix = given ? *given : s.Env(from).value_or(kDefaultBackupSuffix);
  std::string wrong;
  if (suffix.empty())
    wrong = "is empty, so a backup would have the page's own name";
  else if (suffix.find('/') != std::string::npos)
    wrong = "must not contain \"/\"";
  if (wrong.empty())
    return suffix;
  PrintLine(s.err, kErrorPrefix + (std::string("the backup suffix \"") + suffix + "\" (" + from +
                                   ") " + wrong));
  return std::nullopt;
}

void AddSuffixOption(CLI::App& cmd, std::optional<std::string>& suffix) {
  // Set by a callback, so the optional stays unset until the option is really given; BackupsAsked
  // relies on that difference.
  cmd.add_option_function<std::string>(
         "--suffix", [&suffix](const std::string& value) { suffix = value; },
         "The suffix of simple backups (default: $SIMPLE_BACKUP_SUFFIX, else ~)")
      ->type_name("SUFFIX");
}

void AddBackupOptions(CLI::App& cmd, std::string& backup, std::optional<std::string>& suffix,
                      const std::string& help) {
  // The {-} is what a bare --backup stores: --backup leaves "-", --backup=t leaves "t".
  cmd.add_flag("--backup{-}", backup, help)->option_text("[=CONTROL]");
  AddSuffixOption(cmd, suffix);
}

std::string BackupHelpAsReplace(const char* what) {
  return std::string("Keep each ") + what + "'s previous bytes, as replace --backup does";
}

std::optional<BackupPolicy> BackupsAsked(const std::string& backup,
                                         const std::optional<std::string>& suffix_given,
                                         const Streams& s) {
  BackupPolicy policy;
  // Checked before the early return below, so a bad SIMPLE_BACKUP_SUFFIX is refused even when no
  // backup is asked for.
  std::optional<std::string> suffix = BackupSuffix(suffix_given, s);
  if (!suffix)
    return std::nullopt;
  policy.suffix = *suffix;
  if (backup.empty() && !suffix_given)
    return policy;
  std::string word = backup;
  const char* from = "--backup";
  // With only --suffix .bak given, backup is empty here, so VERSION_CONTROL decides, or "existing"
  // when it is unset.
  if (word == "-" || word.empty()) {
    from = "VERSION_CONTROL";
    word = s.Env(from).value_or("existing");
  }
  std::optional<BackupControl> control = ParseBackupControl(word);
  if (!control) {
    PrintLine(s.err, kErrorPrefix + ("the backup control \"" + word + "\" (" + from) +
                         ") is none of none, off, numbered, t, existing, nil, simple, never");
    return std::nullopt;
  }
  policy.control = *control;
  return policy;
}

}  // namespace cli
