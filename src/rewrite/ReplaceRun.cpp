#include "rewrite/ReplaceRun.h"

#include <string>

#include "platform/FolderHandles.h"
#include "platform/KeptCopies.h"
#include "platform/PagePlaces.h"
#include "platform/ReadFile.h"
#include "platform/Resources.h"
#include "platform/SafeSave.h"
#include "rewrite/BatchSave.h"
#include "rewrite/PageSteps.h"
#include "rewrite/ParallelRun.h"
#include "text/Ascii.h"
#include "text/Printable.h"
#include "text/TextForm.h"

namespace rewrite {

namespace {

// Lowercases list line i in place and returns what it said before.
std::string LowercaseListLine(text::Lines& list, int i, std::string& lowered) {
  std::string listed(list.Get(i));
  lowered = text::LowerCase(listed);
  list.Put(i, lowered);
  return listed;
}

// Loads, rewrites and saves the page of list line `report.index`. Returns the page's failure.
platform::Status RunPage(const RunInput& input, RunObserver& observer, const RunOptions& options,
                         const TailStep& tail, const LineHook& before_line,
                         platform::FileIdSet& rewritten, platform::PagePlaces& places,
                         std::string& bytes, PageReport& report, SaveBatch& batch) {
  const int i = report.index;
  report.listed = LowercaseListLine(input.list, i, report.path);
  if (platform::Status listed = CheckListLine(report.listed, i); !listed)
    return listed;
  observer.PageStarting(i, report.count, report.path);
  platform::FileStamp stamp;
  if (platform::Status read = ReadPage(report, places, bytes, stamp); !read)
    return read;
  platform::Result<bool> left =
      LeftAsItIs(report, stamp, text::NotTextReason(bytes), observer, rewritten, batch);
  if (!left || left.value())
    return left ? platform::Status() : platform::Status(left.error());
  std::string original;
  platform::Status loaded = platform::WithinMemory(report.opened, [&] {
    if (observer.WantsOriginal() || (options.save && observer.WantsBackups()))
      original = bytes;
    input.page.SwapInText(bytes);
    observer.PageLoaded(i);
    RewriteLoaded(report, input.page, tail, before_line);
  });
  if (!loaded)
    return loaded;
  if (!Approved(report, original, input.page, observer, batch))
    return {};
  if (!options.save) {
    observer.PageFinished(report);
    return {};
  }
  report.links = static_cast<unsigned long>(stamp.links);
  platform::Result<std::string> backup = KeepBackup(report, original, stamp, options, observer);
  if (!backup)
    return backup.error();
  observer.PageSaving(report.opened);
  return batch.Add(report, input.page, stamp);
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

platform::Status ReplaceRun(const RunInput& input, RunObserver& observer, const RunOptions& given) {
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
  // Whether the page is cut below an old tail is the observer's to judge (Refuses).
  const TailStep tail(input.marker, input.replacement, /*force=*/true, !options.keep_link_case);
  if (options.jobs > 1 && !observer.WantsLines() && (!options.save || batch.On()))
    return RunInParallel(input, observer, options, tail, rewritten, batch);
  LineHook before_line;
  if (observer.WantsLines())
    before_line = [&](int j, const text::Lines& page) { observer.LineStarting(j, page); };
  std::string bytes;  // the read buffer, the previous page's text reused
  const int pages = input.list.Count();
  for (int i = 0; i < pages; ++i) {
    PageReport report;
    report.index = i;
    report.count = pages;
    const platform::Status page = RunPage(input, observer, options, tail, before_line, rewritten,
                                          *options.places, bytes, report, batch);
    if (!GoesOn(report, observer, batch, page))
      return batch.Outcome();
  }
  batch.CommitAll();
  return batch.Outcome();
}

}  // namespace rewrite
