// Pages whose new files are written and wait to be put in place together, for the replace run.
// Flushing many files at once costs the file system's journal one commit where a save of each
// costs it two.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Files.h"
#include "platform/Place.h"
#include "platform/SafeSave.h"
#include "platform/TempFiles.h"
#include "rewrite/ReplaceRun.h"
#include "vcl/core/Classes.h"

namespace rewrite {

// Writes the new file of the page at `place`, to be put in place later. Raises the failure.
platform::PreparedSave PrepareFile(const platform::Place& place, const vcl::TStrings& page,
                                   platform::SaveOptions save, const platform::FileStamp& read_as);

class SaveBatch {
 public:
  SaveBatch(RunObserver& observer, const RunOptions& options, platform::FileIdSet& rewritten);
  bool On() const { return options_.save && max_pages_ > 0; }
  // Whether a page of the batch failed and stopped the run: its error is on its way out.
  bool Stopped() const { return stopped_; }

  // Makes room for `pages` more new files written ahead of the batch, under the limit of
  // temporary files pending at once and `open_files`, the new files that may be open at once.
  void LeaveRoomFor(int pages, int open_files = platform::kMaxPendingTemps);

  // Writes the page's new file and adds it; a full batch is put in place.
  void Add(const PageReport& report, const vcl::TStrings& page, const platform::FileStamp& read_as);

  // Adds a page whose new file of `bytes` bytes is written; a full batch is put in place.
  void AddPrepared(const PageReport& report, platform::PreparedSave prepared, size_t bytes);

  // Flushes every pending page's new file, then puts each in place in list order, then
  // flushes their folders. Raises the failure of a page unless the observer goes on; the
  // pages after it are then left as they were.
  void CommitAll();

 private:
  struct Pending {
    PageReport report;
    platform::PreparedSave save;
  };

  using Folders = std::vector<std::shared_ptr<const platform::Folder>>;
  void Record(std::vector<Pending>& pages, std::vector<platform::Status>& ready);
  void CommitPage(Pending& page, const platform::Status& flushed, Folders& folders);
  void SyncFolders(const Folders& folders) const;

  RunObserver& observer_;
  const RunOptions& options_;
  platform::FileIdSet& rewritten_;
  size_t max_pages_;
  std::vector<Pending> pending_;
  size_t bytes_ = 0;
  bool stopped_ = false;
};

}  // namespace rewrite
