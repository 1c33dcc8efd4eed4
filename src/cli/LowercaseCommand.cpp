/*
 * Declares the `lowercase` options and runs the renaming, with the mending of references unless
 * --no-fix-links is given. RunLowercase checks the arguments, asks for the site's lock, lists the
 * files and then hands a single job to runs::LowercaseAndMend. Usage errors found before the lock
 * leave the site untouched and give kUsage; a refused lock or a failed run gives kFailed.
 */
#include "cli/Commands.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <utility>

#include "cli/BackupOptions.h"
#include "cli/Terminal.h"
#include "runs/Lowercase.h"

namespace cli {

CLI::App* AddLowercaseCommand(CLI::App& app, LowercaseOptions& o) {
  CLI::App* lowercase = app.add_subcommand(
      "lowercase",
      "Rename every listed file (for a folder, every file and folder under it) to its "
      "lowercase name, point the symbolic links to them at the new names, and mend the "
      "references to them in the pages");
  lowercase->add_flag("--files-only", o.files_only,
                      "Rename files only: the folders under a PATH keep their names");
  lowercase->add_flag("--unicode", o.unicode,
                      "Lower every letter of a UTF-8 name (Новости.htm becomes новости.htm), not "
                      "only A to Z");
  lowercase->add_flag("--no-fix-links", o.no_fix_links,
                      "Leave the references to renamed files and folders as they are");
  AddEncodingOption(*lowercase, o.encoding);
  AddBackupOptions(*lowercase, o.backup, o.suffix, BackupHelpAsReplace("mended page"));
  AddDiffOption(*lowercase, o.diff, "mended file");
  AddNoSyncOption(*lowercase, o.no_sync, "files");
  AddCommonOptions(*lowercase, o.common);
  AddJournalOptions(*lowercase, o.journal);
  lowercase->footer("Example:\n  quillbrook-cli lowercase --dry-run ~/site");
  return lowercase;
}

int RunLowercase(const LowercaseOptions& o, const Streams& s) {
  // The second check runs only when the first one passes, so a command without paths is refused
  // for that alone.
  if (!HasPaths(o.common, s, "lowercase") || !DiffHasDryRun(o.diff, o.common, s))
    return kUsage;
  // Both values are asked for before either is tested, so a refused backup option does not keep
  // the encoding from being checked in the same run.
  std::optional<runs::BackupPolicy> backups = BackupsAsked(o.backup, o.suffix, s);
  std::optional<std::string> encoding = EncodingAsked(o.encoding, s);
  if (!backups || !encoding)
    return kUsage;
  Terminal terminal(s, o.common.quiet);
  std::optional<runs::JournalOptions> journal =
      JournalFirst(o.journal, o.common.paths, o.common.dry_run, s);
  if (!journal)
    return kFailed;
  // The list is not narrowed to pages here, because images and other files are renamed too, not
  // only the pages that refer to them.
  std::optional<FileList> files = CollectFiles(o.common, s, AnyFile, terminal);
  if (!files)
    return kUsage;
  runs::LowercaseJob job{.paths = o.common.paths,
                         .files = std::move(*files),
                         .files_only = o.files_only,
                         .unicode = o.unicode,
                         .mend_root = std::nullopt,
                         .encoding = *encoding,
                         .backups = *backups,
                         .dry_run = o.common.dry_run,
                         .quiet = o.common.quiet,
                         .diff = DiffStyleAsked(o.diff, s),
                         .sync = !o.no_sync,
                         .journal = std::move(*journal)};
  // Works from job.files, since `files` was moved from above. With --no-fix-links mend_root stays
  // nullopt, which is how the job says that references are to be left alone.
  if (!o.no_fix_links)
    job.mend_root = runs::DefaultSiteRoot(job.paths, job.files);
  return runs::LowercaseAndMend(job, terminal).failed ? kFailed : kOk;
}

}  // namespace cli
