/*
 * Declares the `restore` options and runs the return of backups over their pages. RunRestore
 * settles the suffix first, because it serves twice: to keep backups out of the page list, and in
 * the job, to find the backup of each page. The lock is asked for between the two, before the
 * files are listed.
 */
#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <utility>

#include "cli/BackupOptions.h"
#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "runs/Restore.h"

namespace cli {

CLI::App* AddRestoreCommand(CLI::App& app, RestoreOptions& o) {
  CLI::App* restore = app.add_subcommand(
      "restore",
      "Put the newest backup of every page (for a folder, every page under it) back over the "
      "page, and remove that backup");
  AddSuffixOption(*restore, o.suffix);
  AddNoSyncOption(*restore, o.no_sync, "pages");
  AddCommonOptions(*restore, o.common);
  AddJournalOptions(*restore, o.journal);
  AddBatchPagesOption(*restore, o.batch_pages);
  restore->footer("Example:\n  quillbrook-cli restore --dry-run ~/site");
  return restore;
}

int RunRestore(const RestoreOptions& o, const Streams& s) {
  if (!HasPaths(o.common, s, "restore"))
    return kUsage;
  // Only a suffix is needed, not a whole backup policy, as this command makes no backups of its
  // own.
  std::optional<std::string> suffix = BackupSuffix(o.suffix, s);
  if (!suffix)
    return kUsage;
  Terminal terminal(s, o.common.quiet);
  std::optional<runs::JournalOptions> journal =
      JournalFirst(o.journal, o.common.paths, o.common.dry_run, s);
  if (!journal)
    return kFailed;
  // The list holds the pages and not their backups. With the suffix "~", index.html is listed and
  // index.html~ is left out; a page whose backup is to be restored must therefore be named by its
  // own name.
  std::optional<FileList> files = CollectFiles(
      o.common, s, [&](const std::string& name) { return runs::IsPageNotBackup(name, *suffix); },
      terminal);
  if (!files)
    return kUsage;
  const runs::RestoreDone done = runs::Restore({.paths = o.common.paths,
                                                .files = std::move(*files),
                                                .suffix = *suffix,
                                                .dry_run = o.common.dry_run,
                                                .quiet = o.common.quiet,
                                                .sync = !o.no_sync,
                                                .batch_files = o.batch_pages,
                                                .journal = std::move(*journal)},
                                               terminal);
  return done.failed ? kFailed : kOk;
}

}  // namespace cli
