/*
 * Declares the `replace` options and turns them into a runs::ReplaceJob. RunReplace refuses a bad
 * marker, option or replacement file before it asks for the site's lock, so such mistakes cost no
 * waiting and touch no page. Once JournalFirst has succeeded it lists the pages, leaving out
 * backups, and fills the job. Errors in the arguments or the list give kUsage; a refused lock or a
 * failed run gives kFailed.
 */
#include "cli/Commands.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <utility>

#include "cli/BackupOptions.h"
#include "cli/Terminal.h"
#include "platform/TempFiles.h"
#include "rewrite/ReplaceRun.h"
#include "runs/Replace.h"
#include "vcl/core/Classes.h"

namespace cli {

CLI::App* AddReplaceCommand(CLI::App& app, ReplaceOptions& o) {
  CLI::App* replace = app.add_subcommand(
      "replace",
      "In every page, lowercase link and image references and replace everything from the "
      "marker (or else the closing body tag) to the end with the new tail");
  // Required means that the option must be given, not that it must hold text: RunReplace accepts
  // an empty marker with a warning.
  replace->add_option("--marker", o.marker, "The text at which the tail begins")
      ->type_name("TEXT")
      ->required();
  replace->add_option("--with", o.with, "The file of replacement lines (default: none)")
      ->type_name("FILE");
  AddBackupOptions(*replace, o.backup, o.suffix,
                   "Keep each page's previous bytes: CONTROL is none (off), numbered (t: "
                   "PAGE.~1~, PAGE.~2~...), existing (nil: numbered for a page that has "
                   "numbered backups, else simple) or simple (never: PAGE~); default: "
                   "$VERSION_CONTROL, else existing. Without --backup or --suffix: no backups");
  replace->add_flag("--keep-going", o.keep_going,
                    "Go on after a page that fails, and list the failures at the end");
  replace->add_flag("--force", o.force,
                    "Rewrite a page even when the part kept above the cut has a tail of ours "
                    "from an earlier run");
  AddDiffOption(*replace, o.diff, "page");
  replace->add_flag("--keep-link-case", o.keep_link_case,
                    "Leave link and image references in their letter case; only the tail is "
                    "replaced");
  AddNoSyncOption(*replace, o.no_sync, "pages");
  // The threads share the work on the pages, but the results take effect in list order, so the
  // outcome of a run does not depend on which thread ends first.
  replace
      ->add_option("--jobs,-j", o.jobs,
                   "Pages loaded, rewritten and written at once by N threads; pages are still "
                   "put in place, reported and stopped at in list order (default: one per "
                   "processor)")
      ->type_name("N")
      ->check(CLI::Range(1, runs::kMaxJobs));
  // The upper limit here is the whole of kMaxPendingTemps, while AddBatchPagesOption stops at half
  // of it. The empty group hides the option from the help.
  replace
      ->add_option("--batch-pages", o.batch_pages,
                   "Pages saved and flushed to disk together (for tests of batch boundaries)")
      ->check(CLI::Range(1, platform::kMaxPendingTemps))
      ->group("");
  AddCommonOptions(*replace, o.common);
  AddJournalOptions(*replace, o.journal);
  replace->footer(
      "Example:\n"
      "  quillbrook-cli replace --marker '<!--begin counter-->' --with footer.html --dry-run "
      "--diff ~/site | less -R\n"
      "  quillbrook-cli replace --marker '<!--begin counter-->' --with footer.html --backup "
      "~/site");
  return replace;
}

int RunReplace(const ReplaceOptions& o, const Streams& s) {
  if (!HasPaths(o.common, s, "replace"))
    return kUsage;
  // One CR or LF anywhere is enough to refuse, even at the very end, so a marker pasted with its
  // line break is turned down.
  if (o.marker.find_first_of("\r\n") != std::string::npos) {
    PrintLine(s.err, kErrorPrefix + std::string("the marker holds a line break; a page is cut "
                                                "where the marker begins on one line, so give "
                                                "the marker's first line only"));
    return kUsage;
  }
  // Stands before the journal and the file list, which keeps the message true when it says that
  // nothing was changed.
  if (o.marker == rewrite::kPlaceholderMarker) {
    PrintLine(s.err, kErrorPrefix + ("the marker is still the placeholder \"" + o.marker) +
                         "\"; give the text at which the tail begins. Nothing was changed.");
    return kUsage;
  }
  if (!DiffHasDryRun(o.diff, o.common, s))
    return kUsage;
  std::optional<runs::BackupPolicy> backups = BackupsAsked(o.backup, o.suffix, s);
  if (!backups)
    return kUsage;
  // An empty marker is a valid choice, so the run goes on. The warning waits until the options
  // above have been accepted, and is written straight to standard error, so --quiet does not
  // silence it.
  if (o.marker.empty()) {
    PrintLine(s.err,
              "warning: the marker is empty, so every page is cut at its closing body "
              "tag");
  }
  // The file is read once for the whole run and before any page is listed, so an unreadable one
  // stops the command early. The error is reported through the terminal, which is why the test
  // follows its construction.
  platform::Result<text::Lines> replacement = runs::ReplacementLines(o.with);
  Terminal terminal(s, o.common.quiet);
  if (!replacement) {
    terminal.Problem(vcl::Describe(replacement.error()));
    return kUsage;
  }
  // The backups of an earlier run are not pages to rewrite (nor to back up again).
  auto is_page = [&](const std::string& name) {
    // Reads the suffix through a reference to `backups`, which was checked above and outlives the
    // listing.
    return runs::IsPageNotBackup(name, backups->suffix);
  };
  // The lock comes before the listing, so that the list does not describe a site which another run
  // is halfway through changing.
  std::optional<runs::JournalOptions> journal =
      JournalFirst(o.journal, o.common.paths, o.common.dry_run, s);
  if (!journal)
    return kFailed;
  std::optional<FileList> files = CollectFiles(o.common, s, is_page, terminal);
  if (!files)
    return kUsage;
  runs::ReplaceJob job;
  job.paths = o.common.paths;
  job.files = std::move(*files);
  job.marker = o.marker;
  // value() may be taken here because a failed read has already returned. The lines, the file list
  // and the journal are moved, so their sources must not be read after this.
  job.replacement = std::move(replacement).value();
  job.backups = *backups;
  job.dry_run = o.common.dry_run;
  job.quiet = o.common.quiet;
  job.diff = DiffStyleAsked(o.diff, s);
  job.keep_going = o.keep_going;
  job.force = o.force;
  job.keep_link_case = o.keep_link_case;
  // The option is worded as a refusal and the job as a wish, so the value is turned round: without
  // --no-sync, `sync` is true.
  job.sync = !o.no_sync;
  job.batch_pages = o.batch_pages;
  job.jobs = o.jobs;
  job.journal = std::move(*journal);
  return runs::Replace(job, terminal).failed ? kFailed : kOk;
}

}  // namespace cli
