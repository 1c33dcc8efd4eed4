/*
 * Declares the `migrate` options and runs tail replacement, renaming and mending as one job under
 * one journal. RunMigrate checks the arguments, asks for the site's lock, and then fills the job
 * in stages: the tails if a marker was given, the file list, and last the root, which is worked
 * out from that list. The job goes to runs::Migrate only when each stage has succeeded. Mistakes
 * in the arguments give kUsage, a refused lock or a failed run kFailed.
 */
#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <utility>

#include "cli/BackupOptions.h"
#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "rewrite/ReplaceRun.h"
#include "runs/Migrate.h"
#include "vcl/core/Classes.h"

namespace cli {

namespace {

// A marker that replace would refuse, said; false for one it takes.
bool MarkerRefused(const std::string& marker, const Streams& s) {
  // Either character alone is enough to refuse. "<!--a-->\n<!--b-->" is turned down, while
  // "<!--a-->" passes this test.
  if (marker.find_first_of("\r\n") != std::string::npos) {
    PrintLine(s.err, kErrorPrefix + std::string("the marker holds a line break; a page is cut "
                                                "where the marker begins on one line, so give "
                                                "the marker's first line only"));
    return true;
  }
  // Only the exact placeholder is refused; a longer marker that contains it is taken.
  if (marker == rewrite::kPlaceholderMarker) {
    PrintLine(s.err, kErrorPrefix + ("the marker is still the placeholder \"" + marker) +
                         "\"; give the text at which the tail begins. Nothing was changed.");
    return true;
  }
  return false;
}

}  // namespace

CLI::App* AddMigrateCommand(CLI::App& app, MigrateOptions& o) {
  CLI::App* migrate = app.add_subcommand(
      "migrate",
      "Move a site built on Windows to a case-sensitive server in one run: replace the tails "
      "(with --marker), lowercase the names of files and folders, mend every reference to the "
      "final names, and check the result");
  migrate->add_option("--marker", o.marker, "The text at which the tail begins")->type_name("TEXT");
  migrate->add_option("--with", o.with, "The file of replacement lines (default: none)")
      ->type_name("FILE");
  migrate->add_flag("--force", o.force,
                    "Rewrite a page that has a Quillbrook tail above the cut all the same");
  migrate->add_flag("--keep-names", o.keep_names,
                    "Rename nothing: mend the references to the names as they are");
  migrate->add_flag("--files-only", o.files_only, "Rename files only: folders keep their names");
  migrate->add_flag("--unicode", o.unicode, "Lower every letter of a UTF-8 name, not only A to Z");
  migrate->add_option("--root", o.root, kRootHelp)->type_name("DIR");
  AddEncodingOption(*migrate, o.encoding);
  AddBackupOptions(*migrate, o.backup, o.suffix, BackupHelpAsReplace("changed page"));
  AddDiffOption(*migrate, o.diff, "page");
  AddNoSyncOption(*migrate, o.no_sync, "files");
  AddCommonOptions(*migrate, o.common);
  AddJournalOptions(*migrate, o.journal);
  migrate->footer(
      "Example:\n  quillbrook-cli migrate --marker '<!--begin counter-->' --with footer.html "
      "--dry-run --diff ~/site | less -R\n"
      "  quillbrook-cli migrate --marker '<!--begin counter-->' --with footer.html --backup "
      "~/site");
  return migrate;
}

int RunMigrate(const MigrateOptions& o, const Streams& s) {
  if (!HasPaths(o.common, s, "migrate") || !DiffHasDryRun(o.diff, o.common, s))
    return kUsage;
  // The marker is optional here. Without one there is nothing to check and the tails are left as
  // they are, while the other steps still run.
  if (o.marker && MarkerRefused(*o.marker, s))
    return kUsage;
  // Both are asked for before either is tested, so one command line can have both options checked
  // at once.
  std::optional<runs::BackupPolicy> backups = BackupsAsked(o.backup, o.suffix, s);
  std::optional<std::string> encoding = EncodingAsked(o.encoding, s);
  if (!backups || !encoding)
    return kUsage;
  Terminal terminal(s, o.common.quiet);
  std::optional<runs::JournalOptions> journal =
      JournalFirst(o.journal, o.common.paths, o.common.dry_run, s);
  if (!journal)
    return kFailed;
  // `files`, `tails` and `root` start empty and are filled below, each once its own step has
  // succeeded. The journal is moved in here, so the job owns it from this point and `journal` must
  // not be used again.
  runs::MigrateJob job{.paths = o.common.paths,
                       .files = {},
                       .tails = std::nullopt,
                       .keep_names = o.keep_names,
                       .files_only = o.files_only,
                       .unicode = o.unicode,
                       .root = {},
                       .encoding = *encoding,
                       .backups = *backups,
                       .dry_run = o.common.dry_run,
                       .quiet = o.common.quiet,
                       .diff = DiffStyleAsked(o.diff, s),
                       .sync = !o.no_sync,
                       .journal = std::move(*journal)};
  // --with and --force matter only in this branch: without --marker the replacement file is not
  // even read.
  if (o.marker) {
    platform::Result<text::Lines> replacement = runs::ReplacementLines(o.with);
    if (!replacement) {
      terminal.Problem(vcl::Describe(replacement.error()));
      return kUsage;
    }
    // lower_links is off because this command mends references to the final names itself.
    // Lowercasing them here would be wrong with --keep-names, where a file may go on being called
    // Logo.GIF.
    job.tails.emplace(*o.marker, std::move(replacement).value(), o.force, /*lower_links=*/false);
  }
  std::optional<FileList> files = CollectFiles(o.common, s, AnyFile, terminal);
  if (!files)
    return kUsage;
  // The list moves into the job first, so SiteRoot has to read job.files and not the emptied
  // `files`.
  job.files = std::move(*files);
  std::optional<std::string> root = SiteRoot(o.root, o.common, job.files, s);
  if (!root)
    return kUsage;
  job.root = *root;
  return runs::Migrate(job, terminal).failed ? kFailed : kOk;
}

}  // namespace cli
