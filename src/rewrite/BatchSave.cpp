/*
 * Gathers pages whose new contents already sit in temporary files and puts them in place as a
 * group. Add and AddPrepared commit the batch once it reaches its page or byte limit; the caller
 * has to call CommitAll for the remainder, since destroying the batch commits nothing. CommitAll
 * keeps one status per page through flushing and recording, so an early failure is reported only
 * when CommitPage reaches that page. The caller's set of rewritten files gains a new file when it
 * is added and loses it if its commit fails.
 */
#include "rewrite/BatchSave.h"

#include <algorithm>

#include "platform/TempFiles.h"

namespace rewrite {

platform::PreparedSave PrepareFile(const platform::Place& place, const vcl::TStrings& page,
                                   platform::SaveOptions save, const platform::FileStamp& read_as) {
  // `save` is a copy, so these pointers do not reach the caller's options.
  save.read_as = &read_as;
  save.at = &place;
  platform::Result<platform::PreparedSave> prepared =
      platform::PrepareSave(place.path, page.Text(), save);
  if (!prepared)
    vcl::RaiseFileError(prepared.error());
  return std::move(prepared).value();
}

// The clamp comes before the cast: a negative batch_pages becomes 0, which turns the batch off,
// and not a huge limit.
SaveBatch::SaveBatch(RunObserver& observer, const RunOptions& options,
                     platform::FileIdSet& rewritten)
    : observer_(observer),
      options_(options),
      rewritten_(rewritten),
      max_pages_(
          static_cast<size_t>(std::clamp(options.batch_pages, 0, platform::kMaxPendingTemps))) {}

// Lowers the limit, but not below 1: with 20 open files, 8 pages and kMaxPendingTemps at least 20,
// a limit of 50 becomes 12 and one of 5 stays. max_pages_ must be at least 1 here, as std::clamp
// needs ordered bounds.
void SaveBatch::LeaveRoomFor(int pages, int open_files) {
  const int room = std::min(platform::kMaxPendingTemps, open_files) - pages;
  max_pages_ = std::clamp<size_t>(static_cast<size_t>(std::max(room, 1)), 1, max_pages_);
}

void SaveBatch::Add(const PageReport& report, const vcl::TStrings& page,
                    const platform::FileStamp& read_as) {
  AddPrepared(report, PrepareFile(report.place, page, options_.save_options, read_as),
              page.Text().size());
}

void SaveBatch::AddPrepared(const PageReport& report, platform::PreparedSave prepared,
                            size_t bytes) {
  // This refers into `prepared`, so it is used before the move.
  const platform::FileStamp& saved_as = prepared.notes().saved_as;
  rewritten_.Insert(saved_as);
  if (pending_.empty())
    pending_.reserve(max_pages_);  // no saves moved as the batch grows
  pending_.push_back({report, std::move(prepared)});
  bytes_ += bytes;
  if (pending_.size() >= max_pages_ || bytes_ >= options_.batch_bytes)
    CommitAll();
}

void SaveBatch::CommitAll() {
  // Emptied first, so that pages left over after a raise are not tried again by a later call.
  std::vector<Pending> pages = std::exchange(pending_, {});
  bytes_ = 0;
  std::vector<platform::Status> flushed(pages.size());
  // The flush puts each page's backup in place: the journal's records of the backups go to
  // disk before it.
  if (options_.recorder != nullptr && options_.save_options.sync) {
    if (platform::Status durable = options_.recorder->Durable(); !durable)
      std::fill(flushed.begin(), flushed.end(), durable);
  }
  if (options_.save_options.sync) {
    for (size_t k = 0; k < pages.size(); ++k) {
      if (flushed[k])
        flushed[k] = platform::FlushPrepared(pages[k].save);
    }
  }
  if (options_.recorder != nullptr)
    Record(pages, flushed);
  Folders folders;
  try {
    for (size_t k = 0; k < pages.size(); ++k)
      CommitPage(pages[k], flushed[k], folders);
  } catch (...) {
    SyncFolders(folders);
    throw;  // `pages` removes the temporary files of the pages not reached
  }
  SyncFolders(folders);
}

// Tells the journal of each page about to be replaced, then puts the journal on disk: a page
// it could not record, or a journal that could not be written, fails as its flush would.
void SaveBatch::Record(std::vector<Pending>& pages, std::vector<platform::Status>& ready) {
  for (size_t k = 0; k < pages.size(); ++k) {
    platform::PreparedSave& save = pages[k].save;
    if (!ready[k] || save.read_as() == nullptr)
      continue;
    platform::FileStamp read_as = *save.read_as();
    ready[k] = options_.recorder->Replacing(pages[k].report.place, read_as, save.notes().saved_as);
    save.ReadAsAgain(read_as);
  }
  // A failure here overwrites even earlier errors, so that no page is replaced without its record
  // on disk.
  if (platform::Status durable = options_.recorder->Durable(); !durable)
    std::fill(ready.begin(), ready.end(), durable);
}

void SaveBatch::CommitPage(Pending& page, const platform::Status& flushed, Folders& folders) {
  observer_.PageCommitting(page.report);
  // Taken before Commit or Abandon works on the save, as both values are needed afterwards.
  const std::shared_ptr<const platform::Folder> folder = page.save.OpenFolder();
  const platform::FileStamp temp = page.save.notes().saved_as;
  platform::Result<platform::SaveNotes> done =
      flushed ? platform::Commit(page.save)
              : platform::Result<platform::SaveNotes>(flushed.error());
  if (!done) {
    platform::Abandon(page.save);
    rewritten_.Erase(temp);
    // Raised and caught on the spot to give the observer an exception object; if it answers false,
    // the rethrow ends CommitAll's loop.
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
  if (folder && std::find(folders.begin(), folders.end(), folder) == folders.end())
    folders.push_back(folder);
  page.report.attributes_dropped = done.value().attributes_dropped;
  observer_.PageFinished(page.report);
}

void SaveBatch::SyncFolders(const Folders& folders) const {
  if (!options_.save_options.sync)
    return;
  for (const std::shared_ptr<const platform::Folder>& folder : folders)
    platform::SyncFolder(*folder);
}

}  // namespace rewrite
