/*
 * Lists, prunes, passes over and undoes the runs kept in the journal, and words the outcome for
 * the reporter. UndoNewest and SkipNewest both choose their run through NewestLeft, which takes
 * the first one in the list that is not done, so the list must come newest first. The journal
 * functions make the changes; the code here hands them the job's options and turns what they
 * return into notes, problems and the `failed` flag. In both, `quiet` holds back notes and result
 * lines but not problems.
 */
#include "runs/Undo.h"

#include <ctime>

#include "runs/FileList.h"
#include "vcl/core/Classes.h"

namespace runs {

namespace {

std::string When(time_t t) {
  tm local{};
  ::localtime_r(&t, &local);
  // The format gives 19 characters for a four-digit year, so 32 bytes hold it with its terminator.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string Counts(const journal::RunInfo& r) {
  // The count of rewritten pages stands even at zero, so it needs no comma before it; each later
  // count brings its own and is left out at zero.
  std::string text = Counted(r.pages, "file rewritten", "files rewritten");
  auto add = [&](long long n, const char* one, const char* many) {
    if (n > 0)
      text += ", " + Counted(n, one, many);
  };
  add(r.created, "file made", "files made");
  add(r.backups, "backup", "backups");
  add(r.removed, "file removed", "files removed");
  add(r.renames, "rename", "renames");
  add(r.relinks, "link re-pointed", "links re-pointed");
  return text;
}

std::string State(const journal::RunInfo& r) {
  // A refused run shows its reason alone, without the other marks.
  if (!r.refused.empty())
    return " (refused: " + r.refused + ")";
  // Each mark starts with a space and is appended on its own, so they can pile up: a run that was
  // cut short and then undone in part shows both. A finished run with nothing undone, declined or
  // refused gives "", and its line in ListRuns ends at the root.
  std::string state;
  if (!r.finished)
    state = " (cut short)";
  switch (r.undone) {
    case journal::Undone::kWhole:
      state += " (undone)";
      break;
    case journal::Undone::kPartly:
      state += " (partly undone, " + Counted(r.left, "change", "changes") + " left)";
      break;
    case journal::Undone::kSkipped:
      state += " (passed over)";
      break;
    case journal::Undone::kNo:
      break;
  }
  if (r.declined > 0)
    state += " (" + Counted(r.declined, "change", "changes") +
             " left as it was: --force may take " + (r.declined == 1 ? "it" : "them") + " back)";
  if (r.refusals > 0)
    state += " (" + Counted(r.refusals, "change", "changes") + " could not be taken back)";
  return state;
}

}  // namespace

void ListRuns(const std::vector<journal::RunInfo>& runs, Reporter& report) {
  for (const journal::RunInfo& r : runs) {
    report.Result(r.name + "  " + When(r.started) + "  " + r.root + State(r));
    report.Result("    " + r.command);
    report.Result("    " + Counts(r));
  }
}

void PruneRuns(const std::vector<journal::RunInfo>& runs, int keep, long long max_age, bool quiet,
               Reporter& report) {
  // The pruning happens whether or not `quiet` is set. `runs` still holds the list from before it,
  // so the runs kept are the difference: 7 listed and 2 removed leaves 5.
  const std::vector<std::string> removed = journal::PruneRuns(runs, keep, max_age);
  if (!quiet)
    report.Note(
        "undo: " + Counted(static_cast<long long>(removed.size()), "run", "runs") + " pruned, " +
        Counted(static_cast<long long>(runs.size() - removed.size()), "run", "runs") + " kept");
}

namespace {

void Summarise(const journal::UndoOutcome& out, bool dry_run, Reporter& report) {
  // The first four counts are given even at zero; the two below appear only when there is
  // something to tell.
  std::string summary = std::string("undo: ") +
                        Counted(out.restored, "file restored", "files restored") + ", " +
                        Counted(out.removed, "file removed", "files removed") + ", " +
                        Counted(out.renamed, "rename", "renames") + " taken back, " +
                        Counted(out.relinked, "link", "links") + " re-pointed back";
  if (out.not_made > 0)
    summary += ", " + Counted(out.not_made, "change", "changes") + " the run never made";
  if (!out.refused.empty())
    summary += ", " + Counted(static_cast<long long>(out.refused.size()), "change", "changes") +
               " left as it is";
  report.Note(summary + (dry_run ? " (dry run)" : ""));
}

}  // namespace

namespace {

// The newest run not taken back, or null (with the problem reported).
const journal::RunInfo* NewestLeft(const std::vector<journal::RunInfo>& runs, const UndoJob& job,
                                   UndoDone& done, Reporter& report) {
  // The result points into `runs`, so the vector must stay alive and unchanged while the caller
  // uses it.
  for (const journal::RunInfo& r : runs) {
    if (!journal::IsDone(r, job.force))
      return &r;
  }
  report.Problem("no run over " + job.site + " is left to undo (undo --list shows the runs kept)");
  // Having nothing to undo counts as a failure too, so a caller that looks only at `failed` still
  // notices it.
  done.nothing_left = done.failed = true;
  return nullptr;
}

}  // namespace

UndoDone SkipNewest(const std::vector<journal::RunInfo>& runs, const UndoJob& job,
                    Reporter& report) {
  UndoDone done;
  const journal::RunInfo* run = NewestLeft(runs, job, done, report);
  if (run == nullptr)
    return done;
  if (!job.dry_run) {
    // Returning here on an error keeps the "passed over" note from being given for a run that was
    // not marked.
    if (platform::Status s = journal::SkipRun(*run, job.sync); !s) {
      report.Problem(vcl::Describe(s.error()) + "; the run is not passed over");
      done.failed = true;
      return done;
    }
  }
  if (!job.quiet)
    report.Note(std::string(job.dry_run ? "would pass over " : "passed over ") + run->name + ": " +
                run->command + (job.dry_run ? " (dry run)" : ""));
  return done;
}

UndoDone UndoNewest(const std::vector<journal::RunInfo>& runs, const UndoJob& job,
                    Reporter& report) {
  UndoDone done;
  const journal::RunInfo* run = NewestLeft(runs, job, done, report);
  if (run == nullptr)
    return done;
  if (!job.quiet)
    report.Note(std::string(job.dry_run ? "would undo " : "undoing ") + run->name + ": " +
                run->command);
  // The callbacks hold references to `job` and `report`, which outlive the UndoRun call below.
  // Only the lines for changes made obey `quiet`.
  const journal::UndoTold told = {
      .done =
          [&](const std::string& line) {
            if (!job.quiet)
              report.Result(line);
          },
      .refused = [&](const std::string& why) { report.Problem(why); },
  };
  // A dry run still goes through UndoRun, with the flag handed on, so that there is an outcome to
  // summarise; SkipNewest leaves its journal call out instead.
  done.outcome =
      journal::UndoRun(*run, {.dry_run = job.dry_run, .force = job.force, .sync = job.sync}, told);
  const journal::UndoOutcome& out = done.outcome;
  if (!out.not_marked.empty())
    report.Problem(out.not_marked +
                   "; the run is not marked as undone, and the next undo takes it again");
  if (!job.quiet)
    Summarise(out, job.dry_run, report);
  // One refused change is enough to fail the whole undo, however many others were taken back.
  done.failed = !out.refused.empty() || !out.not_marked.empty();
  return done;
}

}  // namespace runs
