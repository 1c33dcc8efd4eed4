#include "rewrite/ParallelRun.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/Files.h"
#include "platform/PagePlaces.h"
#include "platform/Process.h"
#include "platform/ReadFile.h"
#include "platform/Resources.h"
#include "platform/SafeSave.h"
#include "platform/TempFiles.h"
#include "rewrite/PageSteps.h"
#include "rewrite/PageWorkers.h"
#include "text/Ascii.h"
#include "text/TextForm.h"

namespace rewrite {

namespace {

// Descriptors left for everything but the pages in flight: the folders the saves and the walk
// hold, the list, the standard streams.
constexpr std::uint64_t kOtherOpenFiles = 32;

// The bytes of pages read ahead, at most, whatever the memory available.
constexpr size_t kMaxBytesAhead = size_t{256} << 20;

// What a worker thread made of one page, for the calling thread to report and put in place.
struct PageWork {
  PageReport report;
  platform::FileStamp stamp;
  std::string_view not_text;  // why the page is not text, when it is not
  std::string original;       // the page as read, when the observer wants it
  text::Lines page;           // as rewritten, or as read when not rewritten
  bool rewritten = false;     // not when an earlier list line reached the same file
  // The new file, written unless the page is left as it is: a file an earlier list line
  // reached, a page the observer refuses, one that is not text.
  std::optional<platform::PreparedSave> prepared;
  std::optional<platform::Error> failure;  // reported where a run with one thread reports it
  bool failed_saving = false;        // the failure came writing the new file, not loading the page
  unsigned long backups_before = 0;  // backups the run had kept when the read began
  std::uint64_t commits_before = 0;  // saves put in place when the read began
};

// The files the workers have read or written, each with the first list line that reached it,
// so that a later line that reaches the same file writes no new file for it.
class FileClaims {
 public:
  // Whether line i is the first to reach the file.
  bool Claim(platform::FileId id, int i) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto [at, added] = first_.emplace(id, i);
    if (!added && at->second > i)
      at->second = i;
    return at->second == i;
  }

 private:
  std::mutex mutex_;
  std::map<platform::FileId, int> first_;
};

// What the threads share. The list lines, input and options are only read; the rest locks
// itself.
struct SharedInput {
  const RunInput& input;
  const RunOptions& options;
  const TailStep& tail;
  std::vector<std::string> listed;   // the list lines, copied: the list itself is changed
  std::vector<std::string> lowered;  // and lowercased
  // Whether an earlier list line names the same page, its ASCII letters' case aside: such a
  // line gets no new file written ahead, as the earlier line's worker may not have claimed the
  // file yet.
  std::vector<bool> named_earlier;
  bool wants_original;
  bool refuses_credited;
  platform::PagePlaces& places;
  FileClaims claims;
  std::atomic<unsigned long> backups_kept{0};
};

// The bytes list line i's page will hold, as its name, as listed or lowercased, shows them
// before it is read: 0 for one that must be looked for, or is not a file.
size_t BytesToRead(const SharedInput& in, int i) noexcept {
  const size_t k = static_cast<size_t>(i);
  if (const std::optional<size_t> bytes = platform::SizeAtName(in.listed[k]))
    return *bytes;
  return platform::SizeAtName(in.lowered[k]).value_or(0);
}

size_t BytesAheadFor(const RunOptions& options, int threads) {
  if (options.bytes_ahead > 0)
    return options.bytes_ahead;
  const std::optional<std::uint64_t> memory = platform::MemoryAvailable(threads);
  if (!memory)
    return kMaxBytesAhead;
  return static_cast<size_t>(std::min<std::uint64_t>(kMaxBytesAhead, *memory / 4));
}

// How far ahead of the calling thread the workers go. Each slot of the ring and each page of
// the batch may hold its new file open, and each worker, while it reads, a page and a folder:
// all of them stay within the files this process may hold open, beside the others it holds.
struct Reach {
  int workers;
  int ring;
  int open_files;  // for the new files of the ring and the batch
};

// The workers whose threads leave the pages at least half the memory the process may still
// take: under a limit of address space each thread takes its stack and a heap of its own, and
// where even one would not fit, the calling thread works on each page itself, as a run with
// one thread does.
int WorkersWithinMemory(int jobs) {
  const std::optional<std::uint64_t> alone = platform::MemoryAvailable(0);
  if (!alone)
    return jobs;
  int workers = jobs;
  while (workers > 0) {
    const std::optional<std::uint64_t> left = platform::MemoryAvailable(workers);
    if (left && *left >= *alone / 2 && *left > 0)
      break;
    workers = workers / 2;
  }
  return workers;
}

Reach ReachFor(int jobs, int pages) {
  const int ring = std::min(4 * jobs, platform::kMaxPendingTemps / 2);
  const std::optional<std::uint64_t> limit = platform::OpenFileLimit();
  if (!limit)
    return {std::min(jobs, pages), ring, platform::kMaxPendingTemps};
  const int free = static_cast<int>(std::min<std::uint64_t>(
      *limit > kOtherOpenFiles ? *limit - kOtherOpenFiles : 0, platform::kMaxPendingTemps * 2));
  const int within = std::clamp(free / 4, 1, ring);
  const int workers = std::min({jobs, pages, within});
  return {workers, within, std::max(free - 2 * workers, within + 1)};
}

// Rewrites the page whose bytes as read are `bytes` into `w`, keeping them where they are wanted.
platform::Status Rewrite(const SharedInput& in, std::string& bytes, PageWork& w) {
  return platform::WithinMemory(w.report.opened, [&] {
    if (in.wants_original)
      w.original = bytes;
    w.page.SwapInText(bytes);
    RewriteLoaded(w.report, w.page, in.tail, {});
    w.rewritten = true;
  });
}

// The failure of a page whose work threw `thrown`, for the calling thread to report.
platform::Error FailureOf(const PageWork& w, std::exception_ptr thrown) {
  const std::string& path = w.report.opened.empty() ? w.report.listed : w.report.opened;
  try {
    std::rethrow_exception(std::move(thrown));
  } catch (const std::bad_alloc&) {
    return platform::TooLargeToHold(path);
  } catch (const std::exception& e) {
    return {platform::Op::kOpen, path, 0, e.what(), {}};
  } catch (...) {
  }
  return {platform::Op::kOpen, path, 0, "an unknown failure", {}};
}

// The worker's part of LoadPage, with its failure.
platform::Status ReadAndRewrite(SharedInput& in, int i, PageWork& w) {
  PageReport& report = w.report;
  report.listed = in.listed[static_cast<size_t>(i)];
  report.path = in.lowered[static_cast<size_t>(i)];
  std::string bytes;
  if (platform::Status listed = CheckListLine(report.listed, i); !listed)
    return listed;
  w.backups_before = in.backups_kept.load();
  w.commits_before = platform::SavesCommitted();
  if (platform::Status read = ReadPage(report, in.places, bytes, w.stamp); !read)
    return read;
  w.not_text = text::NotTextReason(bytes);
  if (!w.not_text.empty())
    return {};
  if (in.options.save)
    report.links = static_cast<unsigned long>(w.stamp.links);
  const bool first = in.claims.Claim(platform::IdOf(w.stamp), i);
  if (first && !in.named_earlier[static_cast<size_t>(i)])
    return Rewrite(in, bytes, w);
  w.original = std::move(bytes);
  return {};
}

// Loads page i into `w`, and rewrites it unless an earlier list line reached the same file or
// names the same page: its bytes as read are then kept in w.original, for the calling thread
// to rewrite should that line fail or have reached another file. A failure is kept for the
// calling thread to report in its turn; nothing may leave a worker thread, not even a failure
// to copy the list line.
void LoadPage(SharedInput& in, int i, PageWork& w) {
  w.report.index = i;
  w.report.count = static_cast<int>(in.listed.size());
  platform::Status loaded;
  const platform::Status held =
      platform::WithinMemory(w.report.opened, [&] { loaded = ReadAndRewrite(in, i, w); });
  if (!held || !loaded)
    w.failure = held ? loaded.error() : held.error();
}

// Whether the page loaded into `w` is one whose new file the calling thread will not put in
// place: a page an earlier list line reached, or one the observer refuses.
bool LeftUnwritten(const SharedInput& in, const PageWork& w) {
  return !w.rewritten || (in.refuses_credited && KeptPartHasCredit(w.page, w.report.cut));
}

// A worker's part of a page: loads and rewrites it, and writes its new file unless it will be
// left as it is. Returns the bytes the page holds.
size_t LoadAndPrepare(SharedInput& in, int i, PageWork& w) {
  LoadPage(in, i, w);
  const size_t bytes = w.failure ? 0 : static_cast<size_t>(std::max<off_t>(w.stamp.size, 0));
  if (w.failure || !w.not_text.empty() || !in.options.save || LeftUnwritten(in, w))
    return bytes;
  platform::Status written;
  const platform::Status held = platform::WithinMemory(w.report.opened, [&] {
    platform::Result<platform::PreparedSave> prepared =
        PrepareFile(w.report.place, w.page, in.options.save_options, w.stamp);
    if (!prepared) {
      written = prepared.error();
      return;
    }
    w.prepared = std::move(prepared).value();
    // A later line that reads the page once it is in place finds it claimed too.
    in.claims.Claim(platform::IdOf(w.prepared->notes().saved_as), i);
  });
  if (!held || !written) {
    w.failed_saving = true;
    w.failure = held ? written.error() : held.error();
  }
  return bytes;
}

// What the calling thread knows of the files the run has written: a page read ahead may have
// been read before one of them was, and so found what a run with one thread would not.
class Writes {
 public:
  explicit Writes(SharedInput& in) : in_(in) {}

  void BackupKept(const std::string& path) {
    const unsigned long n = in_.backups_kept.load() + 1;
    backups_[NameOf(path)] = n;
    in_.backups_kept.store(n);
  }

  // Whether what the worker read of the page may differ from what a run with one thread reads:
  // the page could not be read, or was looked for by a name, after the run kept a backup; or
  // its name holds another file than it read (the run's own save put a new one there).
  bool MayHaveChanged(const PageWork& w) const {
    const PageReport& report = w.report;
    if (w.failure && !w.failed_saving)
      return in_.backups_kept.load() > w.backups_before;
    if (KeptSince(report.path, w.backups_before) || KeptSince(report.opened, w.backups_before))
      return true;
    // Only a save put in place since the read can have put another file at the name.
    if (platform::SavesCommitted() == w.commits_before)
      return false;
    const std::optional<platform::FileInfo> now = w.stamp.named_directly
                                                      ? platform::InfoOfName(report.opened)
                                                      : platform::InfoOfTarget(report.opened);
    return !now || now->id != platform::IdOf(w.stamp);
  }

 private:
  // A file's name, its ASCII letters lowercased: the names a page may be looked for by.
  static std::string NameOf(const std::string& path) {
    return text::LowerCase(path.substr(path.rfind('/') + 1));
  }
  bool KeptSince(const std::string& path, unsigned long before) const {
    const auto at = backups_.find(NameOf(path));
    return at != backups_.end() && at->second > before;
  }

  SharedInput& in_;
  std::map<std::string, unsigned long> backups_;  // name → the count of backups once it was kept
};

// Loads the page again on the calling thread, as a run with one thread would now, and drops
// the new file a worker wrote for it.
void LoadAgain(SharedInput& in, PageWork& w) {
  PageWork again;
  in.places.listings().Forget();  // the folders as they are now
  LoadPage(in, w.report.index, again);
  w = std::move(again);
}

// The calling thread's part of a page a worker has loaded: everything a run with one thread
// does with it, in the same order, with the new file written already where it could be.
platform::Status SettlePage(SharedInput& in, RunObserver& observer, platform::FileIdSet& rewritten,
                            Writes& writes, PageWork& w, SaveBatch& batch) {
  const RunOptions& options = in.options;
  in.input.list.Put(w.report.index, w.report.path);
  observer.PageStarting(w.report.index, w.report.count, w.report.path);
  if (options.save && writes.MayHaveChanged(w))
    LoadAgain(in, w);
  PageReport& report = w.report;
  if (w.failure && !w.failed_saving)
    return *w.failure;
  platform::Result<bool> left = LeftAsItIs(report, w.stamp, w.not_text, observer, rewritten, batch);
  if (!left || left.value())
    return left ? platform::Status() : platform::Status(left.error());
  if (!w.rewritten) {  // the earlier line that reached the file failed before it was rewritten
    std::string bytes = std::exchange(w.original, {});
    if (platform::Status rewrote = Rewrite(in, bytes, w); !rewrote)
      return rewrote;
  }
  observer.PageLoaded(report.index);
  if (!Approved(report, w.original, w.page, observer, batch))
    return {};
  if (!options.save) {
    observer.PageFinished(report);
    return {};
  }
  platform::Result<std::string> backup = KeepBackup(report, w.original, w.stamp, options, observer);
  if (!backup)
    return backup.error();
  if (!backup.value().empty())
    writes.BackupKept(backup.value());
  observer.PageSaving(report.opened);
  if (w.failure) {
    if (!backup.value().empty())  // the backup stays, though the page is not saved
      (void)platform::SettleKeptCopies(options.save_options.kept);
    return *w.failure;
  }
  if (!w.prepared)
    return batch.Add(report, w.page, w.stamp);
  batch.AddPrepared(report, std::move(*w.prepared), w.page.Text().size());
  return {};
}

}  // namespace

platform::Status RunInParallel(const RunInput& input, RunObserver& observer,
                               const RunOptions& options, const TailStep& tail,
                               platform::FileIdSet& rewritten, SaveBatch& batch) {
  const bool keeps_original = observer.WantsOriginal() || (options.save && observer.WantsBackups());
  SharedInput shared{
      input,           options, tail, {}, {}, {}, keeps_original, observer.RefusesCredited(),
      *options.places, {},      {0}};
  const int pages = input.list.Count();
  std::unordered_set<std::string> names;
  for (int i = 0; i < pages; ++i) {
    shared.listed.emplace_back(input.list.Get(i));
    shared.lowered.push_back(text::LowerCase(shared.listed.back()));
    shared.named_earlier.push_back(!names.insert(shared.lowered.back()).second);
  }
  // Enough pages ahead that no worker waits for the calling thread while it flushes a batch,
  // within the files that may be open, and no more than half the new files that may be
  // pending at once: the batch has the rest.
  Reach reach = ReachFor(options.jobs, pages);
  reach.workers = std::min(reach.workers, WorkersWithinMemory(options.jobs));
  // A backup kept with the durable save waits, open, for its page's flush: each page of the
  // batch then holds two new files.
  const bool backups_wait = options.save && options.save_options.sync && observer.WantsBackups();
  const int files = std::min(platform::kMaxPendingTemps, reach.open_files);
  batch.LeaveRoomFor(backups_wait ? reach.ring + (files - reach.ring) / 2 : reach.ring,
                     reach.open_files);
  Writes writes(shared);
  PageWorkers<PageWork> workers(reach.workers, pages, reach.ring,
                                BytesAheadFor(options, reach.workers),
                                {[&](int i) { return BytesToRead(shared, i); },
                                 [&](int i, PageWork& w) { return LoadAndPrepare(shared, i, w); },
                                 [](int, PageWork& w, std::exception_ptr thrown) {
                                   w.failure = FailureOf(w, std::move(thrown));
                                 }});
  for (int i = 0; i < pages; ++i) {
    PageWork& w = workers.Wait(i);
    const platform::Status page = SettlePage(shared, observer, rewritten, writes, w, batch);
    if (!GoesOn(w.report, observer, batch, page))
      return batch.Outcome();  // the pages not reported are left with the workers
    workers.Release(i);
  }
  if (!batch.CommitAll())
    return batch.Outcome();
  return platform::SettleKeptCopies(options.save_options.kept);
}

}  // namespace rewrite
