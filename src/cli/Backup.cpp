/*
 * Turns the backup options and environment variables into a policy, and maps between page names
 * and backup names. BackupsAsked builds the policy, taking the suffix from BackupSuffix and the
 * control from ParseBackupControl; NameFor then applies it to one page at a time. No counter is
 * stored: the numbers in use are read from the page's folder at each call, so files made or
 * removed in between change the result. Usage errors are printed where they are found and returned
 * as nullopt.
 */
#include "cli/Backup.h"

#include <CLI/CLI.hpp>

#include <array>
#include <cctype>
#include <memory>
#include <utility>

#include "cli/Common.h"
#include "platform/Files.h"
#include "platform/Folder.h"
#include "platform/PathText.h"

namespace cli {

namespace {

// N when `name` is `page_name` + ".~N~", else 0.
long NumberOf(std::string_view name, std::string_view page_name) {
  if (!name.starts_with(page_name))
    return 0;
  name.remove_prefix(page_name.size());
  // The shortest match is ".~1~", four characters. The length test also keeps the subtraction
  // below from wrapping and `digits` from being empty when front() is called.
  if (name.size() < 4 || !name.starts_with(".~") || !name.ends_with('~'))
    return 0;
  // For ".~12~" this takes two characters from position 2: "12".
  std::string_view digits = name.substr(2, name.size() - 3);
  // Nine digits at most keep `n` within even a 32-bit long. Refusing a leading zero gives each
  // number one spelling and leaves 0 free to mean no match.
  if (digits.size() > 9 || digits.front() == '0')
    return 0;
  long n = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

std::optional<BackupControl> ParseBackupControl(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, BackupControl>, 8> kWords = {{
      {"none", BackupControl::kNone},
      {"off", BackupControl::kNone},
      {"numbered", BackupControl::kNumbered},
      {"t", BackupControl::kNumbered},
      {"existing", BackupControl::kExisting},
      {"nil", BackupControl::kExisting},
      {"simple", BackupControl::kSimple},
      {"never", BackupControl::kSimple},
  }};
  for (const auto& [name, control] : kWords) {
    if (word == name)
      return control;
  }
  return std::nullopt;
}

std::string BackupPolicy::NameFor(const std::string& page) const {
  // With a.htm.~1~ and a.htm.~3~ present, kExisting gives a.htm.~4~, since gaps are not filled;
  // with no numbered backup it gives a.htm plus the suffix.
  const bool numbered = control == BackupControl::kNumbered ||
                        (control == BackupControl::kExisting && HighestNumberedBackup(page) > 0);
  if (!numbered)
    return page + suffix;
  return page + ".~" + std::to_string(HighestNumberedBackup(page) + 1) + "~";
}

// Every string ends with the empty string, so without the emptiness test an empty suffix would
// make every name a backup's.
bool IsBackupName(std::string_view name, std::string_view suffix) {
  // "~" ends the default simple backups and every numbered one.
  return name.ends_with('~') || (!suffix.empty() && name.ends_with(suffix));
}

bool IsPageNotBackup(const std::string& name, std::string_view suffix) {
  return IsPageName(name) && !IsBackupName(name, suffix);
}

long HighestNumberedBackup(const std::string& page) {
  platform::Result<platform::FolderListing> listing =
      platform::ListFolderAt(platform::FolderOf(page));
  if (!listing)
    return 0;
  const std::string page_name = platform::NameOf(page);
  long highest = 0;
  for (const platform::FolderEntry& e : listing.value().entries())
    highest = std::max(highest, NumberOf(e.name, page_name));
  return highest;
}

std::string NewestBackup(const std::string& page, const std::string& suffix) {
  if (long n = HighestNumberedBackup(page); n > 0)
    return page + ".~" + std::to_string(n) + "~";
  // With an empty suffix this would test the page itself and return it as its own backup.
  if (!suffix.empty() && platform::IsRegularFileNotLink(page + suffix))
    return page + suffix;
  return {};
}

std::optional<std::string> BackupSuffix(const std::optional<std::string>& given, const Streams& s) {
  const char* from = given ? "--suffix" : "SIMPLE_BACKUP_SUFFIX";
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

// `suffix` is captured by reference, so it must outlive the parsing of `cmd`. It stays unset
// unless the option is given, which BackupsAsked relies on.
void AddSuffixOption(CLI::App& cmd, std::optional<std::string>& suffix) {
  cmd.add_option_function<std::string>(
         "--suffix", [&suffix](const std::string& value) { suffix = value; },
         "The suffix of simple backups (default: $SIMPLE_BACKUP_SUFFIX, else ~)")
      ->type_name("SUFFIX");
}

std::optional<BackupPolicy> BackupsAsked(const std::string& backup,
                                         const std::optional<std::string>& suffix_given,
                                         const Streams& s) {
  BackupPolicy policy;
  // Resolved before the early return, so a policy with backups off still carries a checked suffix.
  std::optional<std::string> suffix = BackupSuffix(suffix_given, s);
  if (!suffix)
    return std::nullopt;
  policy.suffix = *suffix;
  if (backup.empty() && !suffix_given)
    return policy;
  std::string word = backup;
  const char* from = "--backup";
  // An empty word gets here only when --suffix was given alone. `from` changes too, so that the
  // error names the source of the bad word.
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
