#include "runs/Replace.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Process.h"
#include "platform/SafeSave.h"
#include "rewrite/CutContext.h"
#include "rewrite/ReplaceRun.h"
#include "rewrite/TailStep.h"
#include "runs/PageRun.h"
#include "runs/RunJournal.h"
#include "text/Printable.h"
#include "vcl/core/Classes.h"

namespace runs {

namespace {

// Pages are saved in batches, flushed to disk together: up to ReplaceJob::batch_pages
// pages (each holds a file open until its batch is done), or this many bytes, whichever comes
// first.
constexpr size_t kBatchBytes = 64 << 20;

// The batch size asked for, made small enough that a batch's open files leave room under the
// limit of open files (half of what is left after the few others the run holds).
int BatchPagesWithin(int asked) {
  const std::optional<std::uint64_t> limit = platform::OpenFileLimit();
  if (!limit)
    return asked;
  const std::uint64_t room = *limit > 32 ? (*limit - 32) / 2 : 1;
  return static_cast<int>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(asked), std::max<std::uint64_t>(room, 1)));
}

// The threads to load pages with: as asked, or one per processor this process may run on.
int JobsFor(int asked) {
  if (asked > 0)
    return asked;
  return std::clamp(platform::ProcessorsToRunOn().value_or(1), 1, kMaxJobs);
}

// Follows the replace run for the page run: backups, warnings, the dry run's report, failures
// and the summary.
class BatchRun : public rewrite::RunObserver {
 public:
  BatchRun(PageRun& run, bool force) : run_(run), force_(force) {}

  void PageStarting(int index, int, const std::string&) override {
    current_.clear();
    run_.Starting(index);
  }
  // The backup is the first step of a page's save: its failure is the page's, named after
  // the backup, and the page is left as it was.
  bool WantsBackups() const override { return run_.options().backups.On(); }
  std::string BackupName(const std::string& opened) override {
    current_ = run_.BackupName(opened);
    return current_;
  }
  void PageSaving(const std::string& opened) override { current_ = opened; }
  void PageCommitting(const rewrite::PageReport& r) override { committing_ = r.index; }
  void PageFinished(const rewrite::PageReport& r) override {
    if (r.links > 1) {
      Warn(r.opened + " had " + std::to_string(r.links) +
           " hard links; it is now a file of its own, and its other names keep the old text");
    }
    if (r.attributes_dropped && !warned_attributes_) {
      warned_attributes_ = true;
      Warn("the file system of " + r.opened +
           " cannot keep a page's owner, mode, ACL or attributes; pages there are saved "
           "without them");
    }
    WarnAboutMarkerCase(r);
    cuts_.Count(r.cut.reason);
    if (r.cut.reason == rewrite::CutReason::kNone) {
      Warn(r.listed +
           ": no tail found: the page has neither the marker nor a closing body tag, so no new "
           "tail was added");
    }
  }
  // A dry run tells where each page would be cut, warns of a cut that harms the page, and with
  // --diff shows the change.
  bool WantsOriginal() const override { return run_.options().dry_run; }
  void PageRewritten(const rewrite::PageReport& r, std::string_view original,
                     const text::Lines& page) override {
    ReportCut(r);
    WarnAboutCut(r, rewrite::InspectCut(original, r.cut), original.size());
    const bool cut = r.cut.reason != rewrite::CutReason::kNone;
    run_.ShowDiff(r.opened, original, page.Text(),
                  cut ? static_cast<size_t>(r.cut.line) : std::numeric_limits<size_t>::max());
  }
  // A page that a run has rewritten before, cut this time below its old tail, would get a
  // second tail under the first.
  std::string Refuses(const rewrite::PageReport& r, const text::Lines& page) override {
    if (force_ || !rewrite::KeptPartHasCredit(page, r.cut))
      return {};
    ++refused_;
    return rewrite::kCreditAboveCut;
  }
  bool RefusesCredited() const override { return !force_; }
  // Pages found by walking a folder that are not text are passed over; a named one fails.
  bool SkipsNonText(const rewrite::PageReport& r) override {
    return !run_.file(r.index).root.empty();
  }
  void PageSkipped(const rewrite::PageReport& r, std::string_view why) override {
    ++skipped_;
    run_.report().Problem(r.listed + ": left as it is: " + std::string(why));
  }
  bool PageFailed(const rewrite::PageReport& r, const platform::Error& e) override {
    // "Stream write error" names no file: say which one it was, and the page as listed.
    std::string text = vcl::Describe(e);
    // A page put in place with its batch fails after later pages were read.
    const std::string& file = r.index == committing_ ? r.opened : current_;
    if (!file.empty() && text.find(file) == std::string::npos)
      text = file + ": " + text;
    return run_.Failed(r.listed, text, r.index);
  }

  // Clears the progress line and says how the run went: the failures (with --keep-going),
  // the pages a failure kept the run from, and the summary line.
  void Finish() {
    run_.Finish();
    std::string summary = Counted(run_.count(), "page", "pages") + ": " + cuts_.Said() +
                          (cuts_.no_tail > 0 ? " (listed above), " : ", ") +
                          text::Grouped(skipped_) + " skipped, " + text::Grouped(run_.failures()) +
                          " failed";
    if (run_.stopped()) {
      summary += "; stopped at the first failure";
      if (run_.not_reached() > 0)
        summary += ", " + text::Grouped(run_.not_reached()) + " not reached (listed above)";
    }
    if (warned_cuts_ > 0)
      summary += "; " + Counted(warned_cuts_, "cut", "cuts") + " with a warning (listed above)";
    if (marker_case_ > 0)
      summary += "; " + Counted(marker_case_, "page keeps", "pages keep") +
                 " the marker in another letter case (listed above)";
    if (run_.options().dry_run)
      summary += "; a dry run, nothing was changed";
    run_.Summary(summary);
  }
  // A page that keeps the marker in another letter case keeps the old tail the run was meant
  // to replace: that fails the run, as a refused page does, for a script to notice.
  bool Failed() const { return run_.AnyFailed() || refused_ > 0 || marker_case_ > 0; }

 private:
  void Warn(const std::string& text) { run_.report().Note("warning: " + text); }

  // A cut that leaves a script, style sheet or comment open, or that drops page content after
  // a closing body tag (one inside a script's string, say), is rarely what was meant; nor is
  // one that drops more than half of the page (`size` bytes as read), as a marker or closing
  // body tag met too early does.
  void WarnAboutCut(const rewrite::PageReport& r, const rewrite::CutContext& context, size_t size) {
    const std::string where = r.listed + ": the cut at line " + std::to_string(r.cut.line + 1);
    bool warned = false;
    if (context.inside != rewrite::CutInside::kNothing) {
      Warn(where + " falls inside " + std::string(rewrite::Describe(context.inside)) +
           ", which the new tail leaves unclosed");
      warned = true;
    }
    if (context.dropped_after_body > 0) {
      Warn(where + " (the closing body tag) drops " +
           Counted(static_cast<long long>(context.dropped_after_body), "byte", "bytes") +
           " of content after it, not only the closing tags");
      warned = true;
    }
    const size_t dropped = r.cut.reason == rewrite::CutReason::kNone ? 0 : size - context.offset;
    if (dropped * 2 > size) {
      Warn(where + " drops " + Counted(static_cast<long long>(dropped), "byte", "bytes") +
           " of the page's " + text::Grouped(static_cast<long long>(size)) +
           ", more than half of it");
      warned = true;
    }
    warned_cuts_ += warned ? 1 : 0;
  }

  // The marker is looked for in its letter case only: a copy in another case is not the cut.
  void WarnAboutMarkerCase(const rewrite::PageReport& r) {
    if (!r.marker_in_other_case)
      return;
    ++marker_case_;
    Warn(r.listed +
         ": the marker is in the page only in another letter case, which is not a match: the "
         "page " +
         (r.cut.reason == rewrite::CutReason::kBodyTag
              ? "is cut at the closing body tag below it, and keeps that text"
              : "keeps that text") +
         " (give --marker as the page writes it)");
  }

  void ReportCut(const rewrite::PageReport& r) {
    if (r.cut.reason == rewrite::CutReason::kNone) {
      run_.report().Result(r.opened + ": no tail found");
      return;
    }
    run_.report().Result(
        r.opened + ": cut at line " + std::to_string(r.cut.line + 1) + ", column " +
        std::to_string(r.cut.column) + " by " +
        (r.cut.reason == rewrite::CutReason::kMarker ? "marker" : "closing body tag"));
  }

  PageRun& run_;
  bool force_;
  std::string current_;  // the file being read or saved, for errors that do not name it
  int committing_ = -1;  // the page being put in place with its batch
  bool warned_attributes_ = false;
  rewrite::CutTally cuts_;
  long long skipped_ = 0, refused_ = 0;
  long long warned_cuts_ = 0, marker_case_ = 0;
};

}  // namespace

ReplaceDone Replace(const ReplaceJob& job, Reporter& report) {
  ReplaceDone done;
  text::Lines list, page;
  for (const ListedFile& f : job.files.files)
    list.Add(f.path);
  const platform::SaveOptions save{.sync = job.sync};
  RunJournal journal;
  if (!journal.Begin(job.journal, job.paths, job.files, job.sync, job.dry_run, report)) {
    done.refused = done.failed = true;
    return done;
  }
  PageRun run(report,
              {.quiet = job.quiet,
               .dry_run = job.dry_run,
               .diff = job.diff,
               .failures = job.keep_going ? PageRunOptions::Failures::kGoOnAndList
                                          : PageRunOptions::Failures::kStop,
               .backups = job.backups,
               .save = save},
              job.files);
  BatchRun batch(run, job.force);
  // A failure that stops the run is reported by the run as the page failed.
  (void)rewrite::ReplaceRun({job.marker, list, page, job.replacement}, batch,
                            {.save = !job.dry_run,
                             .keep_link_case = job.keep_link_case,
                             .save_options = save,
                             .batch_pages = BatchPagesWithin(job.batch_pages),
                             .batch_bytes = kBatchBytes,
                             .jobs = JobsFor(job.jobs),
                             .places = &run.places(),
                             .recorder = journal.recorder()});
  batch.Finish();
  done.failed = batch.Failed();
  if (!journal.Finish(report))
    done.failed = true;
  return done;
}

}  // namespace runs
