#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/Backup.h"
#include "cli/Commands.h"
#include "cli/Progress.h"
#include "platform/CasePaths.h"
#include "platform/ReadFile.h"
#include "platform/SafeSave.h"
#include "text/Ascii.h"
#include "text/Printable.h"
#include "vcl/core/Classes.h"

namespace cli {

namespace {

enum class Outcome { kRestored, kNoBackup, kFailed };

// Puts the newest backup of the page found for `f` back over it, and removes that backup.
Outcome RestorePage(const ListedFile& f, const std::string& suffix, bool dry_run,
                    Progress& progress) {
  std::string page = f.path;
  if (f.root.empty()) {
    platform::Result<std::string> found =
        platform::ResolveCaseInsensitive(f.path, text::LowerCase(f.path));
    if (!found) {
      progress.Err(kErrorPrefix + WithListedPath(f.path, found.error().Describe()));
      return Outcome::kFailed;
    }
    page = std::move(found).value();
  }
  const std::string backup = NewestBackup(page, suffix);
  struct stat st;
  if (backup.empty() || ::lstat(backup.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    progress.Err(kErrorPrefix + WithListedPath(f.path, page + ": no backup; left as it is"));
    return Outcome::kNoBackup;
  }
  if (dry_run) {
    progress.Out(backup + " -> " + page);
    return Outcome::kRestored;
  }
  platform::Result<std::string> bytes = platform::ReadFileBytes(backup);
  if (!bytes) {
    progress.Err(kErrorPrefix + WithListedPath(f.path, bytes.error().Describe()));
    return Outcome::kFailed;
  }
  // Saved as a page is: the page keeps its owner, mode and ACL, and a link stays a link.
  if (auto saved = platform::WriteFileSafely(page, bytes.value()); !saved) {
    progress.Err(kErrorPrefix + WithListedPath(f.path, saved.error().Describe()));
    return Outcome::kFailed;
  }
  if (::unlink(backup.c_str()) != 0) {
    progress.Err(kErrorPrefix +
                 WithListedPath(f.path, "restored, but its backup " + backup +
                                            " could not be removed: " + std::strerror(errno)));
    return Outcome::kFailed;
  }
  return Outcome::kRestored;
}

}  // namespace

CLI::App* AddRestoreCommand(CLI::App& app, RestoreOptions& o) {
  CLI::App* restore = app.add_subcommand(
      "restore",
      "Put the newest backup of every page (for a folder, every page under it) back over the "
      "page, and remove that backup");
  AddSuffixOption(*restore, o.suffix);
  AddCommonOptions(*restore, o.common);
  restore->footer("Example:\n  quillbrook-cli restore --dry-run ~/site");
  return restore;
}

int RunRestore(const RestoreOptions& o, const Streams& s) {
  if (!HasPaths(o.common, s, "restore"))
    return kUsage;
  std::optional<std::string> suffix = BackupSuffix(o.suffix, s);
  if (!suffix)
    return kUsage;
  FileList files;
  try {
    files = CollectFiles(o.common, s,
                         [&](const std::string& name) { return IsPageNotBackup(name, *suffix); });
  } catch (const vcl::EStreamError& e) {
    PrintLine(s.err, kErrorPrefix + e.Describe());
    return kUsage;
  }
  Progress progress(s, o.common.quiet);
  long long restored = 0, without = 0, failed = 0;
  for (size_t i = 0; i < files.files.size(); ++i) {
    const ListedFile& f = files.files[i];
    progress.Show(static_cast<int>(i + 1), static_cast<int>(files.files.size()), f.path);
    switch (RestorePage(f, *suffix, o.common.dry_run, progress)) {
      case Outcome::kRestored:
        ++restored;
        break;
      case Outcome::kNoBackup:
        ++without;
        break;
      case Outcome::kFailed:
        ++failed;
        break;
    }
  }
  progress.Done();
  if (!o.common.quiet) {
    progress.Err(Counted(static_cast<long long>(files.files.size()), "page", "pages") + ": " +
                 text::Grouped(restored) + (o.common.dry_run ? " to restore, " : " restored, ") +
                 text::Grouped(without) + " with no backup, " + text::Grouped(failed) + " failed");
  }
  return failed > 0 || files.walk_failed ? kFailed : kOk;
}

}  // namespace cli
