#include "rewrite/ParallelRun.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/PagePlaces.h"
#include "platform/TempFiles.h"
#include "rewrite/PageSteps.h"
#include "rewrite/PageWorkers.h"
#include "text/Ascii.h"

namespace rewrite {

namespace {

// What a worker thread made of one page, for the calling thread to report and put in place.
struct PageWork {
  PageReport report;
  platform::FileStamp stamp;
  std::string_view not_text;  // why the page is not text, when it is not
  std::string original;       // the page as read, when the observer wants it
  vcl::TStrings page;         // as rewritten
  std::optional<platform::PreparedSave> prepared;
  std::exception_ptr failure;  // raised where a run with one thread would have raised it
  bool failed_saving = false;  // the failure came writing the new file, not loading the page
};

// What every worker reads; only PagePlaces is changed, and it locks itself.
struct SharedInput {
  const RunInput& input;
  const RunOptions& options;
  std::vector<std::string> listed;  // the list lines, copied: the list itself is changed
  bool wants_original;
  platform::PagePlaces& places;
};

// A worker's part of a page: loads and rewrites it, and writes its new file. A failure is kept
// for the calling thread to raise in its turn.
void LoadAndPrepare(const SharedInput& in, int i, PageWork& w) {
  PageReport& report = w.report;
  report.index = i;
  report.count = static_cast<int>(in.listed.size());
  try {  // nothing may leave a worker thread: even a failure to copy the list line is kept
    report.listed = in.listed[static_cast<size_t>(i)];
    report.path = text::LowerCase(report.listed);
    try {
      CheckListLine(report.listed, i);
      std::string bytes;
      ReadPage(report, in.places, bytes, w.stamp);
      w.not_text = platform::NotTextReason(bytes);
      if (!w.not_text.empty())
        return;
      if (in.wants_original)
        w.original = bytes;
      w.page.SwapInText(bytes);
      report.cut = RewritePage(w.page, in.input.marker, in.input.replacement, {},
                               !in.options.keep_link_case);
    } catch (const std::bad_alloc&) {
      RaiseTooLarge(report.opened);
    }
    if (!in.options.save)
      return;
    report.links = static_cast<unsigned long>(w.stamp.links);
    w.failed_saving = true;
    w.prepared = PrepareFile(report.place, w.page, in.options.save_options, w.stamp);
    w.failed_saving = false;
  } catch (...) {
    w.failure = std::current_exception();
  }
}

// The calling thread's part of a page a worker has loaded: everything a run with one thread
// does with it, in the same order, with the new file already written.
void SettlePage(const RunInput& input, RunObserver& observer, const RunOptions& options,
                platform::FileIdSet& rewritten, PageWork& w, SaveBatch& batch) {
  PageReport& report = w.report;
  input.list.Put(report.index, report.path);
  observer.PageStarting(report.index, report.count, report.path);
  if (w.failure && !w.failed_saving)
    std::rethrow_exception(w.failure);
  if (LeftAsItIs(report, w.stamp, w.not_text, observer, rewritten, batch))
    return;
  observer.PageLoaded(report.index);
  if (!Approved(report, w.original, w.page, observer, batch))
    return;
  if (!options.save) {
    observer.PageFinished(report);
    return;
  }
  KeepBackup(report, w.original, w.stamp, options, observer);
  observer.PageSaving(report.opened);
  if (w.failure)
    std::rethrow_exception(w.failure);
  batch.AddPrepared(report, std::move(*w.prepared), w.page.Text().size());
}

}  // namespace

void RunInParallel(const RunInput& input, RunObserver& observer, const RunOptions& options,
                   platform::FileIdSet& rewritten, SaveBatch& batch) {
  const bool keeps_original = observer.WantsOriginal() || (options.save && observer.WantsBackups());
  SharedInput shared{input, options, {}, keeps_original, *options.places};
  const int pages = input.list.Count();
  for (int i = 0; i < pages; ++i)
    shared.listed.emplace_back(input.list.Get(i));
  // Enough pages ahead that no worker waits for the calling thread while it flushes a batch,
  // and no more than half the new files that may be pending at once: the batch has the rest.
  const int ring = std::min(4 * options.jobs, platform::kMaxPendingTemps / 2);
  batch.LeaveRoomFor(ring);
  PageWorkers<PageWork> workers(std::min(options.jobs, pages), pages, ring,
                                [&](int i, PageWork& w) { LoadAndPrepare(shared, i, w); });
  for (int i = 0; i < pages; ++i) {
    PageWork& w = workers.Wait(i);
    Guarded(w.report, observer, batch,
            [&] { SettlePage(input, observer, options, rewritten, w, batch); });
    workers.Release(i);
  }
  batch.CommitAll();
}

}  // namespace rewrite
