#include "runs/Undo.h"

#include <ctime>

#include "runs/FileList.h"

namespace runs {

namespace {

std::string When(time_t t) {
  tm local{};
  ::localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string Counts(const journal::RunInfo& r) {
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
  std::string state;
  if (!r.finished)
    state = " (cut short)";
  if (r.undone == journal::Undone::kWhole)
    state += " (undone)";
  else if (r.undone == journal::Undone::kPartly)
    state += " (partly undone)";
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
  const std::vector<std::string> removed = journal::PruneRuns(runs, keep, max_age);
  if (!quiet)
    report.Note(
        "undo: " + Counted(static_cast<long long>(removed.size()), "run", "runs") + " pruned, " +
        Counted(static_cast<long long>(runs.size() - removed.size()), "run", "runs") + " kept");
}

namespace {

void Summarise(const journal::UndoOutcome& out, bool dry_run, Reporter& report) {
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

UndoDone UndoNewest(const std::vector<journal::RunInfo>& runs, const UndoJob& job,
                    Reporter& report) {
  UndoDone done;
  const journal::RunInfo* run = nullptr;
  for (const journal::RunInfo& r : runs) {
    if (r.undone != journal::Undone::kWhole) {
      run = &r;
      break;
    }
  }
  if (run == nullptr) {
    report.Problem("no run over " + job.site +
                   " is left to undo (undo --list shows the runs kept)");
    done.nothing_left = done.failed = true;
    return done;
  }
  if (!job.quiet)
    report.Note(std::string(job.dry_run ? "would undo " : "undoing ") + run->name + ": " +
                run->command);
  done.outcome =
      journal::UndoRun(*run, {.dry_run = job.dry_run, .force = job.force, .sync = job.sync},
                       [&](const std::string& line) {
                         if (!job.quiet)
                           report.Result(line);
                       });
  const journal::UndoOutcome& out = done.outcome;
  for (const std::string& refused : out.refused)
    report.Problem(refused);
  if (!out.not_marked.empty())
    report.Problem(out.not_marked +
                   "; the run is not marked as undone, and the next undo takes it again");
  if (!job.quiet)
    Summarise(out, job.dry_run, report);
  done.failed = !out.refused.empty() || !out.not_marked.empty();
  return done;
}

}  // namespace runs
