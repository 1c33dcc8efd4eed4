#include "runs/Migrate.h"

#include <utility>

#include "platform/PathText.h"
#include "rename/FileNames.h"
#include "rename/LinkTargets.h"
#include "runs/FixRun.h"
#include "runs/PageRun.h"

namespace runs {

namespace {

// The pages of the run, each where it is once the renames are made.
FileList PagesOf(const MigrateJob& job, const std::vector<renames::PlannedRename>& plans,
                 const std::vector<bool>& renamed) {
  if (!job.keep_names)
    return PagesAfterRenames(job.files, plans, renamed, job.dry_run, job.backups);
  FileList pages;
  for (const ListedFile& f : job.files.files) {
    if (IsPageNotBackup(platform::NameOf(f.path), job.backups.suffix))
      pages.files.push_back(f);
  }
  return pages;
}

// The pages' step: each page's tail replaced (with a marker) and every reference that is
// missing only by letter case mended to the names as they stand after the renames. In a dry
// run the renames are only pretended. Adds to `done`; the pages' paths to `moved`.
void MovePages(MigrateJob& job, const std::vector<renames::PlannedRename>& plans,
               const std::vector<bool>& done_renames, platform::ChangeRecorder* recorder,
               Reporter& report, MigrateDone& done, std::vector<std::string>& moved) {
  std::vector<bool> all(plans.size(), false);
  const std::vector<bool>& renamed = job.keep_names ? all : done_renames;
  const auto made = MadeRenames(plans, renamed);
  FixRunSettings settings;
  settings.fix.encoding = job.encoding;
  settings.before_fix = [&job](std::string& bytes, size_t& paired_lines, std::string& why) {
    if (job.tails && !job.tails->Apply(bytes, paired_lines, why))
      return FixRunSettings::Step::kFail;
    return FixRunSettings::Step::kGo;
  };
  FileList pages = PagesOf(job, plans, renamed);
  for (const ListedFile& page : pages.files)
    moved.push_back(page.path);
  done.mended = MendPages(report,
                          {.quiet = job.quiet,
                           .dry_run = job.dry_run,
                           .diff = job.diff,
                           .backups = job.backups,
                           .save = {.sync = job.sync},
                           .recorder = recorder},
                          std::move(pages), job.root, std::move(settings), made, done.tally.failed);
}

void Summarise(const MigrateJob& job, const MigrateDone& done, Reporter& report) {
  if (job.quiet)
    return;
  std::string summary = "migrate: ";
  if (job.tails)
    summary += job.tails->cuts().Said() + "; ";
  summary += RenameSummary(
      job.files.files.size(), done.tally, job.dry_run,
      Counted(done.mended, "reference", "references") + (job.dry_run ? " to mend, " : " mended, "));
  if (job.dry_run)
    summary += "; a dry run, nothing was changed";
  report.Note(summary);
}

}  // namespace

MigrateDone Migrate(MigrateJob& job, Reporter& report) {
  MigrateDone done;
  std::vector<renames::PlannedRename> plans;
  if (!job.keep_names)
    plans = PlanRenames(job.files, job.paths, job.unicode, job.files_only);
  if (const auto conflicts = renames::FindConflicts(plans); !conflicts.empty()) {
    ReportConflicts(conflicts, report);
    report.Problem("nothing was changed");
    done.refused = done.failed = true;
    return done;
  }
  // The links are read before any file they name is renamed.
  const std::vector<renames::PlannedRepoint> repoints =
      renames::PlanRepoints(plans, job.files.links);
  RunJournal journal;
  if (!journal.Begin(job.journal, job.paths, job.files, job.sync, job.dry_run, report)) {
    done.refused = done.failed = true;
    return done;
  }
  std::vector<bool> renamed(plans.size(), false);
  // A run renames first, so that the references are mended to the names as they now stand;
  // a dry run shows the pages' changes first, then the renames it pretended.
  if (!job.dry_run) {
    RenameAll(plans, false, report, done.tally, renamed,
              {.recorder = journal.recorder(), .sync = job.sync});
    RepointAll(repoints, plans, renamed, false, report, done.tally, journal.recorder());
    report.ProgressDone();
  } else {
    for (size_t i = 0; i < plans.size(); ++i)
      renamed[i] = plans[i].NeedsRename();
  }
  std::vector<std::string> pages;
  MovePages(job, plans, renamed, journal.recorder(), report, done, pages);
  if (!journal.Finish(report))
    ++done.tally.failed;
  if (job.dry_run) {
    std::vector<bool> shown(plans.size(), false);
    RenameAll(plans, true, report, done.tally, shown);
    RepointAll(repoints, plans, shown, true, report, done.tally);
    report.ProgressDone();
  }
  Summarise(job, done, report);
  // The pages as the run left them are checked, not their backups, which keep the old
  // references.
  if (!job.dry_run && !pages.empty()) {
    CheckJob check;
    check.root = job.root;
    check.quiet = job.quiet;
    check.pages_of_run = true;
    const std::string& suffix = job.backups.suffix;
    check.files.files = platform::ExpandPaths(pages, [&](const std::string& name) {
                          return IsPageNotBackup(name, suffix);
                        }).files;
    done.check = CheckPages(check, report);
  }
  const bool clean = !done.check || !done.check->Found();
  done.failed = !clean || done.tally.failed > 0 || job.files.walk_failed;
  return done;
}

}  // namespace runs
