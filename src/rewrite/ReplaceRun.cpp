#include "rewrite/ReplaceRun.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/FolderHandles.h"
#include "platform/KeptCopies.h"
#include "platform/PagePlaces.h"
#include "platform/ReadFile.h"
#include "platform/SafeSave.h"
#include "rewrite/BatchSave.h"
#include "rewrite/PageSteps.h"
#include "rewrite/ParallelRun.h"
#include "text/Ascii.h"
#include "text/Printable.h"

namespace rewrite {

namespace {

// Lowercases list line i in place and returns what it said before.
std::string LowercaseListLine(vcl::TStrings& list, int i, std::string& lowered) {
  std::string listed(list.Get(i));
  lowered = text::LowerCase(listed);
  list.Put(i, lowered);
  return listed;
}

platform::SaveNotes SavePage(const platform::Place& place, const vcl::TStrings& page,
                             platform::SaveOptions save, const platform::FileStamp& read_as) {
  save.read_as = &read_as;
  save.at = &place;
  platform::Result<platform::SaveNotes> saved =
      platform::WriteFileSafely(place.path, page.Text(), save);
  if (!saved)
    vcl::RaiseFileError(saved.error());
  return saved.value();
}

// Loads, rewrites and saves the page of list line `report.index`. Raises the EStreamError of a
// failure.
void RunPage(const RunInput& input, RunObserver& observer, const RunOptions& options,
             const LineHook& before_line, platform::FileIdSet& rewritten,
             platform::PagePlaces& places, std::string& bytes, PageReport& report,
             SaveBatch& batch) {
  const int i = report.index;
  report.listed = LowercaseListLine(input.list, i, report.path);
  CheckListLine(report.listed, i);
  observer.PageStarting(i, report.count, report.path);
  platform::FileStamp stamp;
  ReadPage(report, places, bytes, stamp);
  if (LeftAsItIs(report, stamp, platform::NotTextReason(bytes), observer, rewritten, batch))
    return;
  std::string original;
  try {
    if (observer.WantsOriginal() || (options.save && observer.WantsBackups()))
      original = bytes;
    input.page.SwapInText(bytes);
    observer.PageLoaded(i);
    RewriteLoaded(report, input.page, input.marker, input.replacement, before_line,
                  !options.keep_link_case);
  } catch (const std::bad_alloc&) {
    RaiseTooLarge(report.opened);
  }
  if (!Approved(report, original, input.page, observer, batch))
    return;
  if (options.save) {
    report.links = static_cast<unsigned long>(stamp.links);
    KeepBackup(report, original, stamp, options, observer);
    observer.PageSaving(report.opened);
    if (batch.On()) {
      batch.Add(report, input.page, stamp);
      return;
    }
    const platform::SaveNotes notes =
        SavePage(report.place, input.page, options.save_options, stamp);
    report.attributes_dropped = notes.attributes_dropped;
    // The page now has a new inode: a later line that leads to it must find it done.
    rewritten.Insert(notes.saved_as);
  }
  observer.PageFinished(report);
}

}  // namespace

std::optional<platform::Error> NulInListLine(std::string_view line, int i,
                                             const std::string& list_file) {
  if (line.find('\0') == std::string_view::npos)
    return std::nullopt;
  const std::string number = std::to_string(i + 1);
  if (!list_file.empty())
    return platform::Error{
        platform::Op::kOpen, list_file, 0, {}, ": line " + number + " holds a NUL byte"};
  return platform::Error{platform::Op::kOpen,
                         text::Printable(line),
                         0,
                         {},
                         ": line " + number + " of the file list holds a NUL byte"};
}

bool KeptPartHasCredit(const vcl::TStrings& page, const CutPoint& cut) {
  // The comment as every version writes it, whatever home page it names.
  const std::string credit = CreditComment();
  const std::string_view start = std::string_view(credit).substr(0, credit.find("URL:"));
  // The kept part is the loaded text before the cut; the new tail follows it.
  const std::string_view text = page.Text();
  const size_t kept = cut.reason == CutReason::kNone ? text.size() : cut.offset;
  // Looked for by its "Q", a rare letter in a page, and then compared whole.
  const size_t q = start.find('Q');
  for (size_t at = q; at < kept;) {
    const void* hit = std::memchr(text.data() + at, 'Q', kept - at);
    if (hit == nullptr)
      return false;
    at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    if (at - q + start.size() <= kept && text.substr(at - q, start.size()) == start)
      return true;
    ++at;
  }
  return false;
}

bool KeptPartHasMarkerInOtherCase(const vcl::TStrings& page, const CutPoint& cut,
                                  std::string_view marker) {
  if (cut.reason == CutReason::kMarker || marker.empty())
    return false;
  const std::string_view text = page.Text();
  const std::string_view kept =
      cut.reason == CutReason::kNone ? text : text.substr(0, std::min(cut.offset, text.size()));
  return text::FindIgnoringCase(kept, text::LowerCase(marker)) != std::string_view::npos;
}

void ReplaceRun(const RunInput& input, RunObserver& observer, const RunOptions& given) {
  platform::FolderHandles folders;  // each folder opened once for the saves, not once per page
  platform::KeptCopies kept;        // the backups that wait for their pages' flush
  RunOptions options = given;
  if (options.recorder != nullptr && options.save && options.batch_pages <= 0)
    options.batch_pages = 1;
  if (options.save_options.folders == nullptr)
    options.save_options.folders = &folders;
  if (options.save_options.kept == nullptr)
    options.save_options.kept = &kept;
  platform::PagePlaces named;  // every page named by the user, unless told otherwise
  if (options.places == nullptr)
    options.places = &named;
  const platform::PagePlaces::KeptCopiesFor waiting(*options.places, options.save_options.kept);
  platform::FileIdSet rewritten;
  SaveBatch batch(observer, options, rewritten);
  if (options.jobs > 1 && !observer.WantsLines() && (!options.save || batch.On())) {
    RunInParallel(input, observer, options, rewritten, batch);
    return;
  }
  LineHook before_line;
  if (observer.WantsLines())
    before_line = [&](int j, const vcl::TStrings& page) { observer.LineStarting(j, page); };
  std::string bytes;  // the read buffer, the previous page's text reused
  const int pages = input.list.Count();
  for (int i = 0; i < pages; ++i) {
    PageReport report;
    report.index = i;
    report.count = pages;
    Guarded(report, observer, batch, [&] {
      RunPage(input, observer, options, before_line, rewritten, *options.places, bytes, report,
              batch);
    });
  }
  batch.CommitAll();
}

}  // namespace rewrite
