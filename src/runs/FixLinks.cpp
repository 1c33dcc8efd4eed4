/*
 * Runs the letter-case mending over the job's pages between the beginning and the end of a
 * journal, and returns the counts.
 */
#include "runs/FixLinks.h"

#include <utility>

#include "runs/FixRun.h"

namespace runs {

FixLinksDone FixLinks(const FixLinksJob& job, Reporter& report) {
  FixLinksDone done;
  RunJournal journal;
  if (!journal.Begin(job.journal, job.paths, job.files, job.sync, job.dry_run, report)) {
    done.refused = done.failed = true;
    return done;
  }
  PageRun run(report,
              {.quiet = job.quiet,
               .dry_run = job.dry_run,
               .diff = job.diff,
               .backups = job.backups,
               .save = {.sync = job.sync},
               .recorder = journal.recorder(),
               .batch_files = job.batch_files},
              job.files);
  FixRunSettings settings;
  settings.fix.encoding = job.encoding;
  FixRun fix(run, job.root, std::move(settings));
  for (int i = 0; i < run.count(); ++i)
    fix.Page(i);
  // Finish comes before the counts are read: a queued save that fails takes its file off `saved`
  // again.
  done.failed = fix.Finish();
  done.fixed = fix.fixed();
  done.saved = fix.saved();
  // A journal failure adds to the pages' result and never clears it.
  if (!journal.Finish(report))
    done.failed = true;
  return done;
}

}  // namespace runs
