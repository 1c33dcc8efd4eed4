#include "rewrite/ReplaceRun.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/CasePaths.h"
#include "platform/FolderHandles.h"
#include "platform/ReadFile.h"
#include "platform/SafeSave.h"
#include "platform/TempFiles.h"
#include "rewrite/PageWorkers.h"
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

// A list line with a NUL byte would open a shorter path than the one shown: refused.
void CheckListLine(const std::string& listed, int i) {
  if (listed.find('\0') == std::string::npos)
    return;
  platform::Error error{platform::Op::kOpen, text::Printable(listed), 0, {}, {}};
  error.detail = ": line " + std::to_string(i + 1) + " of the file list holds a NUL byte";
  vcl::RaiseFileError(error);
}

// Finds the page of the list line (report.opened) and reads it, in one open where it can.
void ReadPage(PageReport& report, platform::FolderListings& listings, std::string& bytes,
              platform::FileStamp& stamp) {
  if (platform::Status read = platform::ReadCaseInsensitive(report.listed, report.path, &listings,
                                                            report.opened, bytes, &stamp);
      !read)
    vcl::RaiseFileError(read.error());
}

[[noreturn]] void RaiseNotText(const std::string& opened, std::string_view why) {
  vcl::RaiseFileError(
      {platform::Op::kOpen, opened, 0, {}, ": not a text page: " + std::string(why)});
}

[[noreturn]] void RaiseTooLarge(const std::string& opened) {
  vcl::RaiseFileError({platform::Op::kOpen, opened, ENOMEM, "too large to hold in memory", {}});
}

platform::SaveNotes SavePage(const std::string& opened, const vcl::TStrings& page,
                             platform::SaveOptions save, const platform::FileStamp& read_as) {
  save.read_as = &read_as;
  platform::Result<platform::SaveNotes> saved =
      platform::WriteFileSafely(opened, page.Text(), save);
  if (!saved)
    vcl::RaiseFileError(saved.error());
  return saved.value();
}

// Writes the page's new file, to be put in place later. Raises the failure.
platform::PreparedSave PrepareFile(const std::string& opened, const vcl::TStrings& page,
                                   platform::SaveOptions save, const platform::FileStamp& read_as) {
  save.read_as = &read_as;
  platform::Result<platform::PreparedSave> prepared =
      platform::PrepareSave(opened, page.Text(), save);
  if (!prepared)
    vcl::RaiseFileError(prepared.error());
  return std::move(prepared).value();
}

}  // namespace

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

int Percent(int index, int count) {
  if (count <= 0)
    return 0;
  return static_cast<int>(std::nearbyint(static_cast<double>(index) / count * 100.0));
}

namespace {

// Every file a run has read or written, by device and inode.
using FileIds = std::set<std::pair<dev_t, ino_t>>;

// Pages whose new files are written and wait to be put in place together. Flushing many files
// at once costs the file system's journal one commit where a save of each costs it two.
class SaveBatch {
 public:
  SaveBatch(RunObserver& observer, const RunOptions& options, FileIds& rewritten)
      : observer_(observer),
        options_(options),
        rewritten_(rewritten),
        max_pages_(
            static_cast<size_t>(std::clamp(options.batch_pages, 0, platform::kMaxPendingTemps))) {}
  bool On() const { return options_.save && max_pages_ > 0; }
  // Whether a page of the batch failed and stopped the run: its error is on its way out.
  bool Stopped() const { return stopped_; }

  // Makes room for `pages` more new files written ahead of the batch, under the limit of
  // temporary files pending at once.
  void LeaveRoomFor(int pages) {
    max_pages_ =
        std::clamp<size_t>(static_cast<size_t>(platform::kMaxPendingTemps - pages), 1, max_pages_);
  }

  // Writes the page's new file and adds it; a full batch is put in place.
  void Add(const PageReport& report, const vcl::TStrings& page,
           const platform::FileStamp& read_as) {
    AddPrepared(report, PrepareFile(report.opened, page, options_.save_options, read_as),
                page.Text().size());
  }

  // Adds a page whose new file of `bytes` bytes is written; a full batch is put in place.
  void AddPrepared(const PageReport& report, platform::PreparedSave prepared, size_t bytes) {
    const platform::FileStamp& saved_as = prepared.notes().saved_as;
    rewritten_.insert({saved_as.dev, saved_as.ino});
    if (pending_.empty())
      pending_.reserve(max_pages_);  // no saves moved as the batch grows
    pending_.push_back({report, std::move(prepared)});
    bytes_ += bytes;
    if (pending_.size() >= max_pages_ || bytes_ >= options_.batch_bytes)
      CommitAll();
  }

  // Flushes every pending page's new file, then puts each in place in list order, then
  // flushes their folders. Raises the failure of a page unless the observer goes on; the
  // pages after it are then left as they were.
  void CommitAll() {
    std::vector<Pending> pages = std::exchange(pending_, {});
    bytes_ = 0;
    std::vector<platform::Status> flushed(pages.size());
    if (options_.save_options.sync) {
      for (size_t k = 0; k < pages.size(); ++k)
        flushed[k] = platform::FlushPrepared(pages[k].save);
    }
    std::vector<std::string> folders;
    try {
      for (size_t k = 0; k < pages.size(); ++k)
        CommitPage(pages[k], flushed[k], folders);
    } catch (...) {
      SyncFolders(folders);
      throw;  // `pages` removes the temporary files of the pages not reached
    }
    SyncFolders(folders);
  }

 private:
  struct Pending {
    PageReport report;
    platform::PreparedSave save;
  };

  void CommitPage(Pending& page, const platform::Status& flushed,
                  std::vector<std::string>& folders) {
    observer_.PageCommitting(page.report);
    const std::string folder = page.save.Folder();
    const platform::FileStamp temp = page.save.notes().saved_as;
    platform::Result<platform::SaveNotes> done =
        flushed ? platform::Commit(page.save)
                : platform::Result<platform::SaveNotes>(flushed.error());
    if (!done) {
      platform::Abandon(page.save);
      rewritten_.erase({temp.dev, temp.ino});
      try {
        vcl::RaiseFileError(done.error());
      } catch (const vcl::EStreamError& e) {
        if (!observer_.PageFailed(page.report, e)) {
          stopped_ = true;
          throw;
        }
      }
      return;
    }
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
    page.report.attributes_dropped = done.value().attributes_dropped;
    observer_.PageFinished(page.report);
  }

  void SyncFolders(const std::vector<std::string>& folders) const {
    if (!options_.save_options.sync)
      return;
    for (const std::string& folder : folders)
      platform::SyncFolder(folder, options_.save_options.folders);
  }

  RunObserver& observer_;
  const RunOptions& options_;
  FileIds& rewritten_;
  size_t max_pages_;
  std::vector<Pending> pending_;
  size_t bytes_ = 0;
  bool stopped_ = false;
};

// Whether the page is left as it is, reported as skipped: a file this run has rewritten
// already, or one that is not text (`not_text` says why) and that the observer passes over.
// Raises for one that is not text and is not passed over.
bool LeftAsItIs(const PageReport& report, const platform::FileStamp& stamp,
                std::string_view not_text, RunObserver& observer, FileIds& rewritten,
                SaveBatch& batch) {
  if (!rewritten.insert({stamp.dev, stamp.ino}).second) {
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

// Shows the rewritten page to the observer, and whether it is to be saved: false when the
// observer refuses it, reported as skipped.
bool Approved(const PageReport& report, std::string_view original, const vcl::TStrings& page,
              RunObserver& observer, SaveBatch& batch) {
  if (observer.WantsOriginal())
    observer.PageRewritten(report, original, page);
  std::string why = observer.Refuses(report, page);
  if (why.empty())
    return true;
  batch.CommitAll();
  observer.PageSkipped(report, why);
  return false;
}

// Loads, rewrites and saves the page of list line `report.index`. Raises the EStreamError of a
// failure.
void RunPage(const RunInput& input, RunObserver& observer, const RunOptions& options,
             const LineHook& before_line, FileIds& rewritten, platform::FolderListings& listings,
             std::string& bytes, PageReport& report, SaveBatch& batch) {
  const int i = report.index;
  report.listed = LowercaseListLine(input.list, i, report.path);
  CheckListLine(report.listed, i);
  observer.PageStarting(i, report.count, report.path);
  platform::FileStamp stamp;
  ReadPage(report, listings, bytes, stamp);
  if (LeftAsItIs(report, stamp, platform::NotTextReason(bytes), observer, rewritten, batch))
    return;
  std::string original;
  try {
    if (observer.WantsOriginal())
      original = bytes;
    input.page.SwapInText(bytes);
    observer.PageLoaded(i);
    report.cut = RewritePage(input.page, input.marker, input.replacement, before_line,
                             !options.keep_link_case);
  } catch (const std::bad_alloc&) {
    RaiseTooLarge(report.opened);
  }
  if (!Approved(report, original, input.page, observer, batch))
    return;
  if (options.save) {
    report.links = static_cast<unsigned long>(stamp.links);
    observer.PageSaving(report.opened);
    if (batch.On()) {
      batch.Add(report, input.page, stamp);
      return;
    }
    const platform::SaveNotes notes =
        SavePage(report.opened, input.page, options.save_options, stamp);
    report.attributes_dropped = notes.attributes_dropped;
    // The page now has a new inode: a later line that leads to it must find it done.
    rewritten.insert({notes.saved_as.dev, notes.saved_as.ino});
  }
  observer.PageFinished(report);
}

// Runs a step of page `report`'s; a failure is the page's, reported after the pages before it
// are put in place. Raises it again when the run stops there.
template <typename Step>
void Guarded(const PageReport& report, RunObserver& observer, SaveBatch& batch, Step step) {
  try {
    step();
  } catch (const vcl::EStreamError& e) {
    if (batch.Stopped())
      throw;
    batch.CommitAll();  // the pages before it are put in place, and reported, first
    if (!observer.PageFailed(report, e))
      throw;
  }
}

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

// What every worker reads; only FolderListings is changed, and it locks itself.
struct SharedInput {
  const RunInput& input;
  const RunOptions& options;
  std::vector<std::string> listed;  // the list lines, copied: the list itself is changed
  bool wants_original;
  platform::FolderListings& listings;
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
      ReadPage(report, in.listings, bytes, w.stamp);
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
    w.prepared = PrepareFile(report.opened, w.page, in.options.save_options, w.stamp);
    w.failed_saving = false;
  } catch (...) {
    w.failure = std::current_exception();
  }
}

// The calling thread's part of a page a worker has loaded: everything a run with one thread
// does with it, in the same order, with the new file already written.
void SettlePage(const RunInput& input, RunObserver& observer, const RunOptions& options,
                FileIds& rewritten, PageWork& w, SaveBatch& batch) {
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
  observer.PageSaving(report.opened);
  if (w.failure)
    std::rethrow_exception(w.failure);
  batch.AddPrepared(report, std::move(*w.prepared), w.page.Text().size());
}

void RunInParallel(const RunInput& input, RunObserver& observer, const RunOptions& options,
                   FileIds& rewritten, SaveBatch& batch) {
  platform::FolderListings listings;
  SharedInput shared{input, options, {}, observer.WantsOriginal(), listings};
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

}  // namespace

void ReplaceRun(const RunInput& input, RunObserver& observer, const RunOptions& given) {
  platform::FolderHandles folders;  // each folder opened once for the saves, not once per page
  RunOptions options = given;
  if (options.save_options.folders == nullptr)
    options.save_options.folders = &folders;
  FileIds rewritten;
  SaveBatch batch(observer, options, rewritten);
  if (options.jobs > 1 && !observer.WantsLines() && (!options.save || batch.On())) {
    RunInParallel(input, observer, options, rewritten, batch);
    return;
  }
  LineHook before_line;
  if (observer.WantsLines())
    before_line = [&](int j, const vcl::TStrings& page) { observer.LineStarting(j, page); };
  platform::FolderListings listings;  // each folder read once, however many pages it holds
  std::string bytes;                  // the read buffer, the previous page's text reused
  const int pages = input.list.Count();
  for (int i = 0; i < pages; ++i) {
    PageReport report;
    report.index = i;
    report.count = pages;
    Guarded(report, observer, batch, [&] {
      RunPage(input, observer, options, before_line, rewritten, listings, bytes, report, batch);
    });
  }
  batch.CommitAll();
}

}  // namespace rewrite
