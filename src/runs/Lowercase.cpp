/*
 * Plans the new names for a batch, makes the renames, then brings the links and page references
 * that use the old names into line. One vector of plans and one vector of flags, matched by index,
 * pass through the steps: the renames set the flags, and the re-pointing and mending read them, so
 * both follow the renames that took place. Clashing names or a journal that can't begin end the
 * run before the first rename. Failures after that are counted in the tally and the run goes on to
 * its summary.
 */
#include "runs/Lowercase.h"

#include <unordered_set>
#include <utility>

#include "platform/PathText.h"
#include "rename/FileNames.h"
#include "rename/LinkTargets.h"
#include "runs/FixRun.h"
#include "runs/PageRun.h"

namespace runs {

namespace {

// Mends the references that name a renamed file or folder by its old name, in the pages of the
// batch and the style sheets they link to; adds to `done`.
void MendReferences(const LowercaseJob& job, const std::vector<renames::PlannedRename>& plans,
                    const std::vector<bool>& renamed, platform::ChangeRecorder* recorder,
                    Reporter& report, LowercaseDone& done) {
  const auto made = MadeRenames(plans, renamed);
  // With no rename made there is no old name to mend, so no page is opened.
  if (made.empty())
    return;
  // Holds where each renamed item ends up, not the `to` of its own plan: a file's plan is carried
  // out before those of the folders above it. When X/A.HTM becomes X/a.htm and then X becomes x,
  // the entry for the file is x/a.htm.
  std::unordered_set<std::string> targets;
  const platform::RenameIndex index(made);
  for (const auto& [from, to] : made)
    targets.insert(index.After(from));
  FixRunSettings settings;
  // The settings keep only a pointer to `targets`, which therefore has to live until MendPages
  // returns.
  settings.fix = {.encoding = job.encoding, .renamed = &targets};
  done.mended += MendPages(report,
                           {.quiet = job.quiet,
                            .dry_run = job.dry_run,
                            .diff = job.diff,
                            .backups = job.backups,
                            .save = {.sync = job.sync},
                            .recorder = recorder},
                           PagesAfterRenames(job.files, plans, renamed, job.dry_run, job.backups),
                           *job.mend_root, std::move(settings), made, done.tally.failed);
}

void Summarise(const LowercaseJob& job, const LowercaseDone& done, Reporter& report) {
  if (job.quiet)
    return;
  // With nothing mended the clause is left out altogether; with 3 it reads "3 references mended,
  // ", or "3 references to mend, " in a dry run.
  const std::string more = done.mended == 0 ? ""
                                            : Counted(done.mended, "reference", "references") +
                                                  (job.dry_run ? " to mend, " : " mended, ");
  report.Note(RenameSummary(job.files.files.size(), done.tally, job.dry_run, more));
}

}  // namespace

LowercaseDone LowercaseAndMend(const LowercaseJob& job, Reporter& report) {
  LowercaseDone done;
  const std::vector<renames::PlannedRename> plans =
      PlanRenames(job.files, job.paths, job.unicode, job.files_only);
  // The clash check covers the whole batch before anything is touched, so a single clash means no
  // file is renamed.
  if (const auto conflicts = renames::FindConflicts(plans); !conflicts.empty()) {
    ReportConflicts(conflicts, report);
    if (!job.quiet) {
      report.Note(Counted(static_cast<long long>(job.files.files.size()), "file", "files") +
                  ": nothing renamed, " +
                  Counted(static_cast<long long>(conflicts.size()), "name", "names") +
                  " would clash");
    }
    done.refused = done.failed = true;
    return done;
  }
  RunJournal journal;
  if (!journal.Begin(job.journal, job.paths, job.files, job.sync, job.dry_run, report)) {
    done.refused = done.failed = true;
    return done;
  }
  // The links are read before any file they name is renamed.
  const std::vector<renames::PlannedRepoint> repoints =
      renames::PlanRepoints(plans, job.files.links);
  // Has one flag per plan, all false until RenameAll sets those it made, or would make in a dry
  // run.
  std::vector<bool> renamed(plans.size(), false);
  RenameAll(plans, job.dry_run, report, done.tally, renamed,
            {.recorder = journal.recorder(), .sync = job.sync});
  RepointAll(repoints, plans, renamed, job.dry_run, report, done.tally, journal.recorder());
  report.ProgressDone();
  if (job.mend_root)
    MendReferences(job, plans, renamed, journal.recorder(), report, done);
  // Counted before the summary and before `failed` is worked out, so that a journal failure shows
  // in both.
  if (!journal.Finish(report))
    ++done.tally.failed;
  Summarise(job, done, report);
  done.failed = job.files.walk_failed || done.tally.failed > 0;
  return done;
}

}  // namespace runs
