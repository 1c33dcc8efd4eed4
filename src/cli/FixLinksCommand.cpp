/*
 * Declares the `fix-links` options and turns their parsed values into one call of runs::FixLinks.
 * RunFixLinks first checks what needs no file list, then asks for the site's lock, and only after
 * that lists the files and settles the root, which depends on that list. An empty optional at any
 * step ends the run: with kFailed when the journal or lock is refused, with kUsage elsewhere. The
 * options object is bound by reference, so it must outlive the parsing.
 */
#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <utility>

#include "cli/BackupOptions.h"
#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "runs/FixLinks.h"

namespace cli {

CLI::App* AddFixLinksCommand(CLI::App& app, FixLinksOptions& o) {
  CLI::App* fix = app.add_subcommand(
      "fix-links",
      "Rewrite each local reference whose target is missing only because of letter case so "
      "that it names the file as it is");
  fix->add_option("--root", o.root, kRootHelp)->type_name("DIR");
  AddBackupOptions(*fix, o.backup, o.suffix, BackupHelpAsReplace("changed file"));
  AddDiffOption(*fix, o.diff, "file");
  AddEncodingOption(*fix, o.encoding);
  AddNoSyncOption(*fix, o.no_sync, "files");
  AddCommonOptions(*fix, o.common);
  AddJournalOptions(*fix, o.journal);
  AddBatchPagesOption(*fix, o.batch_pages);
  fix->footer(
      "Example:\n  quillbrook-cli fix-links --dry-run --diff ~/site | less -R\n"
      "  quillbrook-cli fix-links --backup ~/site");
  return fix;
}

int RunFixLinks(const FixLinksOptions& o, const Streams& s) {
  if (!HasPaths(o.common, s, "fix-links"))
    return kUsage;
  if (!DiffHasDryRun(o.diff, o.common, s))
    return kUsage;
  std::optional<runs::BackupPolicy> backups = BackupsAsked(o.backup, o.suffix, s);
  if (!backups)
    return kUsage;
  std::optional<std::string> encoding = EncodingAsked(o.encoding, s);
  if (!encoding)
    return kUsage;
  Terminal terminal(s, o.common.quiet);
  // Holds `backups` by reference and reads its suffix at each call, so the policy must be present
  // before CollectFiles uses this filter; the check above ensures that.
  auto is_page = [&](const std::string& name) {
    return runs::IsPageNotBackup(name, backups->suffix);
  };
  // Comes before CollectFiles on purpose: a list made before the lock was held could name files
  // that another run is still changing.
  std::optional<runs::JournalOptions> journal =
      JournalFirst(o.journal, o.common.paths, o.common.dry_run, s);
  if (!journal)
    return kFailed;
  std::optional<FileList> files = CollectFiles(o.common, s, is_page, terminal);
  if (!files)
    return kUsage;
  // SiteRoot reads the file list, so it has to run before the list is moved into the job below.
  std::optional<std::string> root = SiteRoot(o.root, o.common, *files, s);
  if (!root)
    return kUsage;
  const runs::FixLinksDone done = runs::FixLinks({.paths = o.common.paths,
                                                  .files = std::move(*files),
                                                  .root = *root,
                                                  .encoding = *encoding,
                                                  .backups = *backups,
                                                  .dry_run = o.common.dry_run,
                                                  .quiet = o.common.quiet,
                                                  .diff = DiffStyleAsked(o.diff, s),
                                                  .sync = !o.no_sync,
                                                  .batch_files = o.batch_pages,
                                                  .journal = std::move(*journal)},
                                                 terminal);
  return done.failed ? kFailed : kOk;
}

}  // namespace cli
