/*
 * Renames files and folders to lowercase names, then mends the references that still use the old
 * ones. LowercaseAndMend plans every rename first and stops at a clash before it touches the disk.
 * The renames, the repointing of symbolic links and the mending then follow in that order, sharing
 * one journal, one tally and the `done` flags, which tell the later steps which plans went
 * through. A dry run takes the same path with the renames only pretended.
 */
#include "cli/Commands.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "check/Resolver.h"
#include "cli/Backup.h"
#include "cli/FixRun.h"
#include "cli/PageRun.h"
#include "cli/Progress.h"
#include "cli/RenameRun.h"
#include "platform/Files.h"
#include "platform/PathText.h"
#include "rename/FileNames.h"
#include "rename/LinkTargets.h"
#include "text/Printable.h"
#include "vcl/core/Classes.h"

namespace cli {

namespace {

// Accepts whatever the walk finds, since images and other files are renamed as well as pages.
bool AnyFile(const std::string&) {
  return true;
}

// Mends the references that name a renamed file or folder by its old name, in the pages of the
// batch and the style sheets they link to; adds to `mended` and `failed`.
void MendReferences(const LowercaseOptions& o, const Streams& s, const FileList& files,
                    const std::string& root, const BackupPolicy& backups,
                    const std::string& encoding, const std::vector<renames::PlannedRename>& plans,
                    const std::vector<bool>& done, platform::ChangeRecorder* recorder,
                    long long& mended, long long& failed) {
  const auto made = MadeRenames(plans, done);
  // With no rename made, no reference has gone stale, so the pages are not even read.
  if (made.empty())
    return;
  std::unordered_set<std::string> renamed;
  // Each old path is carried through the whole set of renames, because a folder above it may have
  // been renamed too: with /s/Img now /s/img, an entry for that folder is stored as /s/img. FixRun
  // gets only a pointer to this set, so it must outlive `fix`.
  for (const auto& [from, to] : made)
    renamed.insert(check::PathAfterRenames(from, made));
  FixRunSettings settings;
  settings.fix = {.encoding = encoding, .renamed = &renamed};
  // In a dry run the files still lie under their old names while references resolve to the new
  // ones. A style sheet's path is therefore mapped back to read it, and a page's folder mapped
  // forward to resolve from it. Both lambdas hold `made` by reference.
  if (o.common.dry_run) {
    settings.on_disk = [&made](const std::string& p) { return check::PathBeforeRenames(p, made); };
    settings.after_renames = [&made](const std::string& p) {
      return check::PathAfterRenames(p, made);
    };
  }
  PageRun run(s,
              {.quiet = o.common.quiet,
               .dry_run = o.common.dry_run,
               .diff = o.diff,
               .backups = backups,
               .save = {.sync = !o.no_sync},
               .recorder = recorder},
              PagesAfterRenames(files, plans, done, o.common.dry_run, backups));
  FixRun fix(run, root, std::move(settings));
  // The resolver must know of the pretended renames before the first page is fixed, or the new
  // names would look missing.
  if (o.common.dry_run)
    fix.resolver().Pretend(made);
  for (int i = 0; i < run.count(); ++i)
    fix.Page(i);
  // Ends the page run directly, as FixRun::Finish would print the fix-links summary on top of the
  // caller's own. The failures are read only afterwards, because a queued save can still fail
  // until then.
  run.Finish();
  mended += fix.fixed();
  failed += run.failures();
}

}  // namespace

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
  return LowercaseAndMend(o, s).code;
}

LowercaseDone LowercaseAndMend(const LowercaseOptions& o, const Streams& s) {
  if (!HasPaths(o.common, s, "lowercase") || !DiffHasDryRun(o.diff, o.common, s))
    return {kUsage};
  std::optional<BackupPolicy> backups = BackupsAsked(o.backup, o.suffix, s);
  std::optional<std::string> encoding = EncodingAsked(o.encoding, s);
  // Both values are asked for before either is tested, so one run can report a wrong encoding
  // along with wrong backup options.
  if (!backups || !encoding)
    return {kUsage};
  std::vector<renames::PlannedRename> plans;
  FileList files;
  try {
    files = CollectFiles(o.common, s, AnyFile);
    plans = PlanRenames(files, o.common.paths, o.unicode, o.files_only);
  } catch (const vcl::EStreamError& e) {
    PrintLine(s.err, kErrorPrefix + e.Describe());
    return {kUsage};
  }
  // Stays empty with --no-fix-links, and that is what skips the mending further down.
  std::optional<std::string> root;
  if (!o.no_fix_links) {
    root = SiteRoot("", o.common, files, s);
    if (!root)
      return {kUsage};
  }
  Progress progress(s, o.common.quiet);
  std::vector<renames::RenameConflict> conflicts = renames::FindConflicts(plans);
  // One clash stops the whole batch while nothing has changed, as when Page.htm and PAGE.htm would
  // both become page.htm. The clashes are listed even with --quiet; only the closing count is held
  // back.
  if (!conflicts.empty()) {
    ReportConflicts(conflicts, s.err);
    if (!o.common.quiet) {
      progress.Err(Counted(static_cast<long long>(files.files.size()), "file", "files") +
                   ": nothing renamed, " +
                   Counted(static_cast<long long>(conflicts.size()), "name", "names") +
                   " would clash");
    }
    return {kFailed};
  }
  RunJournal journal;
  if (!journal.Begin(o.journal, JournalSiteOf(o.common, files), !o.no_sync, o.common.dry_run, s))
    return {kFailed};
  // The links are read before any file they name is renamed.
  const std::vector<renames::PlannedRepoint> repoints = renames::PlanRepoints(plans, files.links);
  RenameTally tally;
  // Runs parallel to `plans`: done[i] belongs to plans[i], so neither may be reordered from here
  // on.
  std::vector<bool> done(plans.size(), false);
  RenameAll(plans, o.common.dry_run, progress, tally, done,
            {.recorder = journal.recorder(), .sync = !o.no_sync});
  RepointAll(repoints, plans, done, o.common.dry_run, progress, tally, journal.recorder());
  progress.Done();
  long long mended = 0;
  if (root)
    MendReferences(o, s, files, *root, *backups, *encoding, plans, done, journal.recorder(), mended,
                   tally.failed);
  // Counted before the summary and the exit code are made, so a journal failure shows in both.
  if (!journal.Finish(s))
    ++tally.failed;
  if (!o.common.quiet) {
    const std::string more = mended == 0 ? ""
                                         : Counted(mended, "reference", "references") +
                                               (o.common.dry_run ? " to mend, " : " mended, ");
    progress.Err(RenameSummary(files.files.size(), tally, o.common.dry_run, more));
  }
  // A folder walk that failed makes the run fail even when each planned rename succeeded, since
  // some files may not have been seen.
  return {files.walk_failed || tally.failed > 0 ? kFailed : kOk, tally.renamed + tally.folders,
          mended};
}

}  // namespace cli
