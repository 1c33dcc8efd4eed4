/*
 * Takes one page through reading, rewriting, approval and backup, with its state gathered in the
 * PageReport. ReadPage has to come first, since it sets the place, the opened path and the stamp
 * that later steps use. Failures are raised as file errors, while a page passed over is reported
 * to the observer, after the batch is committed so that messages keep the pages' order.
 */
#include "rewrite/PageSteps.h"

#include "platform/PathText.h"

#include <cerrno>

#include "platform/SafeSave.h"

namespace rewrite {

namespace {

[[noreturn]] void RaiseNotText(const std::string& opened, std::string_view why) {
  vcl::RaiseFileError(
      {platform::Op::kOpen, opened, 0, {}, ": not a text page: " + std::string(why)});
}

}  // namespace

void CheckListLine(const std::string& listed, int i) {
  if (std::optional<platform::Error> nul = NulInListLine(listed, i))
    vcl::RaiseFileError(*nul);
}

void ReadPage(PageReport& report, platform::PagePlaces& places, std::string& bytes,
              platform::FileStamp& stamp) {
  platform::Result<platform::Place> place = places.Find(report.index, report.listed, report.path);
  if (!place)
    vcl::RaiseFileError(place.error());
  report.place = std::move(place).value();
  report.opened = report.place.path;
  if (platform::Status read = platform::ReadPlaced(report.place, bytes, &stamp); !read)
    vcl::RaiseFileError(read.error());
}

void RewriteLoaded(PageReport& report, vcl::TStrings& page, std::string_view marker,
                   const vcl::TStrings& replacement, const LineHook& before_line,
                   bool lower_links) {
  report.cut = RewritePage(page, marker, replacement, before_line, lower_links);
  // Needs the cut stored just above: the page now ends in the new tail, and only the cut tells
  // where the kept part stops.
  report.marker_in_other_case = KeptPartHasMarkerInOtherCase(page, report.cut, marker);
}

void RaiseTooLarge(const std::string& opened) {
  vcl::RaiseFileError({platform::Op::kOpen, opened, ENOMEM, "too large to hold in memory", {}});
}

bool LeftAsItIs(const PageReport& report, const platform::FileStamp& stamp,
                std::string_view not_text, RunObserver& observer, platform::FileIdSet& rewritten,
                SaveBatch& batch) {
  // Insert both tests and records, so a file listed twice goes on only the first time.
  if (!rewritten.Insert(stamp)) {
    batch.CommitAll();  // the messages of the pages before it come first
    observer.PageSkipped(report, kAlreadyRewritten);
    return true;
  }
  if (not_text.empty())
    return false;
  if (!observer.SkipsNonText(report))
    RaiseNotText(report.opened, not_text);
  batch.CommitAll();
  observer.PageSkipped(report, not_text);
  return true;
}

bool Approved(const PageReport& report, std::string_view original, const vcl::TStrings& page,
              RunObserver& observer, SaveBatch& batch) {
  if (observer.WantsOriginal())
    observer.PageRewritten(report, original, page);
  // The answer is the reason for refusing, and an empty one lets the page go on to be saved.
  std::string why = observer.Refuses(report, page);
  if (why.empty())
    return true;
  batch.CommitAll();
  observer.PageSkipped(report, why);
  return false;
}

std::string KeepBackup(const PageReport& report, std::string_view original,
                       platform::FileStamp& stamp, const RunOptions& options,
                       RunObserver& observer) {
  // Beside the file itself, where a named page is a link.
  std::string name = observer.BackupName(platform::FilePathOf(report.place));
  if (name.empty())
    return name;
  if (options.recorder != nullptr) {
    // Recorded before the copy is made, so no backup exists that the recorder was not told of; if
    // recording fails, nothing is copied.
    platform::Status recorded = options.recorder->BackingUp(
        report.place, stamp, report.place.Sibling(platform::NameOf(name)));
    if (!recorded)
      vcl::RaiseFileError(recorded.error());
  }
  // A copy, so the run's own options stay unchanged. It points at this call's name and at the
  // caller's stamp and place, and must not be kept after the call.
  platform::SaveOptions keep = options.save_options;
  keep.read_as = &stamp;
  keep.keep_old_as = &name;
  keep.old_bytes = original;
  keep.at = &report.place;
  if (platform::Status kept = platform::KeepOldCopy(report.opened, keep); !kept)
    vcl::RaiseFileError(kept.error());
  return name;
}

}  // namespace rewrite
