// One run over the pages of a command that writes them (replace, fix-links, restore): the
// progress, the search for each listed page, each file once, the backups, the dry run's diff,
// the failures (going on after them or stopping at the first), and whether it failed. The
// command adds what is its own: the change it makes to a page, and its summary.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CasePaths.h"
#include "platform/Files.h"
#include "platform/PagePlaces.h"
#include "platform/Place.h"
#include "platform/Result.h"
#include "platform/SafeSave.h"
#include "platform/SaveQueue.h"
#include "runs/Backup.h"
#include "runs/Diff.h"
#include "runs/FileList.h"
#include "runs/Reporter.h"

namespace runs {

// The files a batch of saves holds unless told otherwise.
inline constexpr int kBatchFiles = 128;

struct PageRunOptions {
  bool quiet = false;
  bool dry_run = false;
  // With dry_run: each change is shown as a unified diff of this style; none: no diff.
  std::optional<DiffStyle> diff = std::nullopt;
  // After a failure: go on with the next page; go on, and list the failed pages at the end
  // (replace --keep-going); or stop, and list the pages not reached.
  enum class Failures { kGoOn, kGoOnAndList, kStop };
  Failures failures = Failures::kGoOn;
  BackupPolicy backups;
  platform::SaveOptions save;
  // The run's journal (none when null): told of each change before it is made.
  platform::ChangeRecorder* recorder = nullptr;
  // Files saved and flushed to disk together (Save).
  int batch_files = kBatchFiles;
};

class PageRun {
 public:
  PageRun(Reporter& report, const PageRunOptions& o, FileList files);

  int count() const { return static_cast<int>(files_.files.size()); }
  const ListedFile& file(int i) const { return files_.files[static_cast<size_t>(i)]; }
  const PageRunOptions& options() const { return o_; }
  Reporter& report() { return report_; }

  // Shows page i's "i+1/count path" on the progress line.
  void Starting(int i);
  // The file of page i, found as FindListedPage finds it; nothing, with page i failed, when
  // there is none.
  std::optional<std::string> Find(int i);
  // The place of page i's file, found as Find finds it, to be read and saved there: one found
  // by walking a folder is reached from that folder, following no link. Nothing, with page i
  // failed, when there is none.
  std::optional<platform::Place> FindPlace(int i);
  // Where the run finds its pages, for a run that finds them itself (replace).
  platform::PagePlaces& places() { return places_; }
  // Whether the run comes to the file read as `stamp` (that version of it) for the first time.
  bool FirstTime(const platform::FileStamp& stamp) { return seen_.Insert(stamp); }
  // Whether the run has come to the file as `stamp` saw it already (FirstTime would be false).
  bool Seen(const platform::FileStamp& stamp) const { return seen_.Holds(stamp); }
  // Whether the run comes to `path`'s file for the first time.
  bool FirstTime(const std::string& path) { return seen_.InsertFileAt(path); }

  // The name of the next backup of `page`, or "" when no backups are kept.
  std::string BackupName(const std::string& page) const;
  // The save options of a page read as `read`, whose old bytes are kept as `backup` (when not
  // "") as the first step of its save. Both must outlive the save.
  platform::SaveOptions SaveKeeping(const std::string& backup, std::string_view read) const;

  // Saves a page (or a style sheet) safely, in a batch with the others: its new file is written
  // now, and put in place with its batch, by Finish at the latest; save.done is told how it
  // ended.
  void Save(platform::QueuedSave save, std::string_view bytes);

  // With --diff: shows the change of `path`, whose first `paired_lines` lines pair one to one.
  void ShowDiff(const std::string& path, std::string_view before, std::string_view after,
                size_t paired_lines);

  // Page `index` (listed as `listed`) failed, for the reason `text`: reported and counted.
  // Whether the run goes on.
  bool Failed(const std::string& listed, const std::string& text, int index);
  long long failures() const { return static_cast<long long>(failed_.size()); }
  // Whether a failure stopped the run, and how many pages after it were not reached.
  bool stopped() const { return stopped_at_ >= 0; }
  long long not_reached() const;

  // Puts the saves still waiting in place, ends the progress and lists the failed pages
  // (kGoOnAndList) or the pages a failure kept the run from (kStop).
  void Finish();
  // The summary line, unless the run is quiet.
  void Summary(const std::string& text);
  // Whether a page failed, or a folder under a path could not be read.
  bool AnyFailed() const;

 private:
  PageRunOptions o_;
  FileList files_;
  Reporter& report_;
  platform::FolderListings listings_;  // each folder read once, however many pages it holds
  platform::PagePlaces places_;        // the pages' places, the walked folders as opened
  platform::FileIdSet seen_;           // the files the run has come to
  std::vector<std::string> failed_;    // the pages that failed, as listed
  std::unique_ptr<platform::SaveQueue> saves_;
  int stopped_at_ = -1;  // the page whose failure stopped the run

  // Each folder's numbered backups, listed once.
  mutable BackupNumbers backup_numbers_;
};

}  // namespace runs
