/*
 * Carries one page from its list line to the point of saving, with the report gathering what each
 * step finds: the place read from, the cut, the marker's case. Steps that report a skipped or
 * failed page first have the batch put earlier pages in place, so the observer hears of pages in
 * list order. When that commit fails they return without reporting, and GoesOn then finds the
 * batch stopped.
 */
#include "rewrite/PageSteps.h"

#include "platform/PathText.h"
#include "platform/SafeSave.h"

namespace rewrite {

platform::Status CheckListLine(const std::string& listed, int i) {
  if (std::optional<platform::Error> nul = NulInListLine(listed, i))
    return *nul;
  return {};
}

platform::Status ReadPage(PageReport& report, platform::PagePlaces& places, std::string& bytes,
                          platform::FileStamp& stamp) {
  platform::Result<platform::Place> place = places.Find(report.index, report.listed, report.path);
  if (!place)
    return place.error();
  report.place = std::move(place).value();
  report.opened = report.place.path;
  // A page that is not text is left as it is: its first block tells, and is all that is read.
  return platform::ReadPlaced(report.place, bytes, &stamp, platform::Reading::kTextOnly);
}

void RewriteLoaded(PageReport& report, text::Lines& page, const TailStep& tail,
                   const LineHook& before_line) {
  report.cut = tail.Rewrite(page, before_line);
  // Needs the cut from the line above, as only the part kept before it is searched.
  report.marker_in_other_case = KeptPartHasMarkerInOtherCase(page, report.cut, tail.marker());
}

platform::Result<bool> LeftAsItIs(const PageReport& report, const platform::FileStamp& stamp,
                                  std::string_view not_text, RunObserver& observer,
                                  platform::FileIdSet& rewritten, SaveBatch& batch) {
  // Insert also records the file, so this runs once for each page, and a second list line reaching
  // the same file is skipped here.
  if (!rewritten.Insert(stamp)) {
    if (!batch.CommitAll())  // the messages of the pages before it come first
      return true;
    observer.PageSkipped(report, kAlreadyRewritten);
    return true;
  }
  if (not_text.empty())
    return false;
  if (!observer.SkipsNonText(report))
    return platform::Error{
        platform::Op::kOpen, report.opened, 0, {}, ": not a text page: " + std::string(not_text)};
  if (!batch.CommitAll())
    return true;
  observer.PageSkipped(report, not_text);
  return true;
}

bool Approved(const PageReport& report, std::string_view original, const text::Lines& page,
              RunObserver& observer, SaveBatch& batch) {
  // Comes before the refusal check, so a refused page is shown too.
  if (observer.WantsOriginal())
    observer.PageRewritten(report, original, page);
  std::string why = observer.Refuses(report, page);
  if (why.empty())
    return true;
  if (batch.CommitAll())
    observer.PageSkipped(report, why);
  return false;
}

platform::Result<std::string> KeepBackup(const PageReport& report, std::string_view original,
                                         platform::FileStamp& stamp, const RunOptions& options,
                                         RunObserver& observer) {
  // Beside the file itself, where a named page is a link.
  std::string name = observer.BackupName(platform::FilePathOf(report.place));
  if (name.empty())
    return name;
  // The recorder hears of the backup before the copy is made, and its failure means no copy is
  // made.
  if (options.recorder != nullptr) {
    platform::Status recorded = options.recorder->BackingUp(
        report.place, stamp, report.place.Sibling(platform::NameOf(name)));
    if (!recorded)
      return recorded.error();
  }
  platform::SaveOptions keep = options.save_options;
  // These pointers refer to the caller's stamp and report and to the local name, so the options
  // are a copy used for this call alone.
  keep.read_as = &stamp;
  keep.keep_old_as = &name;
  keep.old_bytes = original;
  keep.at = &report.place;
  if (platform::Status kept = platform::KeepOldCopy(report.opened, keep); !kept)
    return kept.error();
  return name;
}

bool GoesOn(const PageReport& report, RunObserver& observer, SaveBatch& batch,
            const platform::Status& step) {
  // Checked before the step's status, since a step cut short by a failed commit can still return
  // success.
  if (batch.Stopped())
    return false;
  if (step)
    return true;
  if (!batch.CommitAll())  // the pages before it are put in place, and reported, first
    return false;
  if (observer.PageFailed(report, step.error()))
    return true;
  // The observer did not accept the failure, so it becomes the batch's outcome and ends the run.
  batch.Stop(step.error());
  return false;
}

}  // namespace rewrite
