/*
 * Names page backups and finds the newest one again. Names in a folder are parsed into page and
 * number, and the numbers are kept in sorted sets, by folder and then by page, behind one mutex.
 * BackupPolicy takes new numbers from these sets and NewestBackupName reads the highest, so
 * whoever deletes a numbered backup must report it through Removed for the next lookup to be
 * right.
 */
#include "runs/Backup.h"

#include <array>
#include <cctype>
#include <memory>
#include <utility>

#include "platform/Files.h"
#include "platform/Folder.h"
#include "platform/FolderWalk.h"
#include "platform/PathText.h"
#include "platform/Place.h"

namespace runs {

namespace {

// The numbered backup a name in a folder is, if any: the page's name and N when `name` is
// PAGE.~N~ (N from 1, no leading zero, at most 9 digits).
struct NumberedName {
  // A view into the parsed name, valid only as long as that name is.
  std::string_view page_name;
  long n = 0;
};

// Works back from the final "~": in "a.htm.~12~" the digits begin at 7, the ".~" before them is at
// 5, and the page name is the first 5 characters.
std::optional<NumberedName> NumberedBackupOf(std::string_view name) {
  if (name.size() < 4 || !name.ends_with('~'))
    return std::nullopt;
  const size_t end = name.size() - 1;
  size_t start = end;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1])))
    --start;
  const std::string_view digits = name.substr(start, end - start);
  // Nine digits keep N within a 32-bit long. A leading zero is refused because the name rebuilt
  // from N would differ. `start < 2` is tested before the subtraction that would wrap.
  if (digits.empty() || digits.size() > 9 || digits.front() == '0' || start < 2 ||
      name.substr(start - 2, 2) != ".~")
    return std::nullopt;
  long n = 0;
  for (char c : digits)
    n = n * 10 + (c - '0');
  return NumberedName{name.substr(0, start - 2), n};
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

// The caller holds mutex_. The entry is made before listing and stays even if that fails, so a
// folder is tried once.
BackupNumbers::FolderNumbers& BackupNumbers::Listed(const std::string& folder,
                                                    const platform::Folder* open) {
  auto [at, first] = folders_.try_emplace(folder);
  if (!first)
    return at->second;
  // A folder that cannot be listed holds no numbered backups, as far as the run can tell.
  platform::Result<platform::FolderListing> listing =
      open != nullptr ? platform::ListFolder(*open) : platform::ListFolderAt(folder);
  if (listing) {
    for (const platform::FolderEntry& e : listing.value().entries()) {
      if (std::optional<NumberedName> numbered = NumberedBackupOf(e.name))
        at->second.by_page[std::string(numbered->page_name)].insert(numbered->n);
    }
  }
  return at->second;
}

// The set is sorted, so its last element is the highest. It can be empty, as Removed erases
// numbers but leaves the page's entry.
long BackupNumbers::HighestOf(const FolderNumbers& folder, const std::string& name) {
  auto numbers = folder.by_page.find(name);
  return numbers == folder.by_page.end() || numbers->second.empty() ? 0 : *numbers->second.rbegin();
}

long BackupNumbers::Highest(const std::string& page) {
  std::lock_guard lock(mutex_);
  return HighestOf(Listed(platform::FolderOf(page), nullptr), platform::NameOf(page));
}

long BackupNumbers::Highest(const platform::Place& place) {
  std::lock_guard lock(mutex_);
  const platform::Folder& folder = *place.folder;
  return HighestOf(Listed(folder.path(), folder.readable() ? &folder : nullptr), place.name);
}

// Finding the highest and recording the next happen under one lock, so two threads cannot get the
// same number. Gaps are not filled: with 1 and 3 present it gives 4, then 5. It calls HighestOf
// because Highest would lock the mutex again.
long BackupNumbers::TakeNext(const std::string& page) {
  std::lock_guard lock(mutex_);
  FolderNumbers& folder = Listed(platform::FolderOf(page), nullptr);
  const std::string name = platform::NameOf(page);
  const long next = HighestOf(folder, name) + 1;
  folder.by_page[name].insert(next);
  return next;
}

void BackupNumbers::Removed(const platform::Place& place, long n) {
  std::lock_guard lock(mutex_);
  auto folder = folders_.find(place.folder->path());
  // A folder not listed yet has no numbers to correct.
  if (folder == folders_.end())
    return;
  auto numbers = folder->second.by_page.find(place.name);
  if (numbers != folder->second.by_page.end())
    numbers->second.erase(n);
}

// Each numbered name uses up a number, so call this once per backup. Under kExisting, "a.htm" with
// backups 1 and 2 gets "a.htm.~3~", and with none "a.htm" + suffix. kNone also ends in the suffix
// branch, so ask On() first.
std::string BackupPolicy::NameFor(const std::string& page, BackupNumbers& numbers) const {
  const bool numbered = control == BackupControl::kNumbered ||
                        (control == BackupControl::kExisting && numbers.Highest(page) > 0);
  if (!numbered)
    return page + suffix;
  return page + ".~" + std::to_string(numbers.TakeNext(page)) + "~";
}

// Every string ends with the empty one, so without the empty test an empty suffix would make every
// name a backup.
bool IsBackupName(std::string_view name, std::string_view suffix) {
  // "~" ends the default simple backups and every numbered one.
  return name.ends_with('~') || (!suffix.empty() && name.ends_with(suffix));
}

bool IsPageNotBackup(const std::string& name, std::string_view suffix) {
  return platform::IsPageName(name) && !IsBackupName(name, suffix);
}

// With backups 1 and 2 this gives 2, and 1 once Removed has dropped 2.
std::string NewestBackupName(const platform::Place& place, const std::string& suffix,
                             BackupNumbers& numbers, long& number) {
  number = numbers.Highest(place);
  if (number > 0)
    return place.name + ".~" + std::to_string(number) + "~";
  return place.name + suffix;
}

}  // namespace runs
