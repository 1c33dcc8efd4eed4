#include "runs/Restore.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "platform/Owner.h"
#include "platform/PagePlaces.h"
#include "platform/Place.h"
#include "platform/PlacedFiles.h"
#include "platform/ReadFile.h"
#include "platform/SafeSave.h"
#include "platform/TestPause.h"
#include "runs/PageRun.h"
#include "runs/RunJournal.h"
#include "text/Printable.h"
#include "vcl/core/Classes.h"

namespace runs {

namespace {

// Puts the newest backup of each page back over it, and removes that backup. The page and its
// backup are reached by name in the folder that holds them, no link at either name followed:
// the backup is opened once and checked and read on the open file, and the page is saved only
// if it is still what it was when the backup was weighed against it.
class RestoreRun {
 public:
  RestoreRun(PageRun& run, std::string suffix) : run_(run), suffix_(std::move(suffix)) {}

  void Page(int i) {
    run_.Starting(i);
    // A page found by walking a folder is reached from it, no link followed; one the user
    // named may be a symbolic link, resolved once. Its backups are beside the file itself.
    std::optional<platform::Place> page = run_.FindPlace(i);
    if (!page)
      return;
    Restore(i, {page->folder, page->name, platform::FilePathOf(*page)});
  }

  long long restored() const { return restored_; }

  void Finish() {
    run_.Finish();
    run_.Summary(Counted(run_.count(), "page", "pages") + ": " + text::Grouped(restored_) +
                 (run_.options().dry_run ? " to restore, " : " restored, ") +
                 text::Grouped(without_) + " with no backup, " + text::Grouped(run_.failures()) +
                 " failed");
  }

 private:
  void Restore(int i, const platform::Place& page) {
    const std::string& listed = run_.file(i).path;
    long number = 0;
    const platform::Place backup = page.Sibling(NewestBackupName(page, suffix_, numbers_, number));
    platform::Result<platform::OpenedFile> opened = platform::OpenPlacedRegularFile(backup);
    if (!opened) {
      if (IsNoBackup(opened.error())) {
        ++without_;
        run_.report().Problem(WithListedPath(listed, page.path + ": no backup; left as it is"));
      } else {
        run_.Failed(listed, vcl::Describe(opened.error()), i);
      }
      return;
    }
    platform::PauseAt(platform::PausePoint::kBackupOpened, backup.path);
    platform::Result<std::optional<platform::FileStamp>> now = platform::RegularFileAtPlace(page);
    if (!now) {
      run_.Failed(listed, vcl::Describe(now.error()), i);
      return;
    }
    if (std::string why = OwnerRefused(opened.value().status(), now.value(), page, backup);
        !why.empty()) {
      run_.Failed(listed, page.path + ": " + why + "; left as it is", i);
      return;
    }
    if (run_.options().dry_run) {
      ++restored_;
      run_.report().Result(backup.path + " -> " + page.path);
      return;
    }
    PutBack(i, std::move(opened).value(), now.value(), page, backup, number);
  }

  // Whether the backup's open failed because the page has none: nothing, a symbolic link or
  // something other than a file at its name, as a page with no backup was always told.
  static bool IsNoBackup(const platform::Error& e) {
    return e.code == ENOENT || e.code == ELOOP || e.code == EISDIR ||
           e.why == platform::kNotARegularFile;
  }

  // Why the backup (with the status `backup_status`) may not go back over the page (as it is
  // now, nothing when it is missing): "" when it may. Its bytes are its owner's, so they go
  // only over a page of the same owner; over a missing page, only when the backup belongs to
  // the folder's owner or to the user running this.
  static std::string OwnerRefused(const struct stat& backup_status,
                                  const std::optional<platform::FileStamp>& page,
                                  const platform::Place& at, const platform::Place& backup) {
    const uid_t owner = backup_status.st_uid;
    if (page) {
      if (owner == page->uid)
        return {};
      return "its backup " + backup.path + " belongs to user " + std::to_string(owner) +
             ", and the page to user " + std::to_string(page->uid);
    }
    if (owner == platform::EffectiveUser() || platform::OwnerOf(*at.folder) == owner)
      return {};
    return "it is missing, and its backup " + backup.path + " belongs to user " +
           std::to_string(owner) + ", who owns neither the folder nor this run";
  }

  // Saves the backup's bytes over the page, which must still be as it was when the backup was
  // weighed against it (`was`), and removes the backup (numbered `number`, or 0) if it is still
  // the file read. A failure is the page's.
  void PutBack(int i, platform::OpenedFile backup_file,
               const std::optional<platform::FileStamp>& was, const platform::Place& page,
               const platform::Place& backup, long number) {
    const std::string& listed = run_.file(i).path;
    std::string bytes;
    platform::FileStamp read;
    if (platform::Status r = std::move(backup_file).ReadWhole(backup.path, bytes, &read); !r) {
      run_.Failed(listed, vcl::Describe(r.error()), i);
      return;
    }
    // Saved as a page is: the page keeps its owner, mode and ACL, and a change since it was
    // weighed (a link swapped in, another file renamed over it) is reported, never written
    // through. A missing page is made anew, at its name itself.
    platform::QueuedSave save;
    save.at = page;
    save.read_as = was;
    save.remove_after = backup;
    save.remove_as = read;
    save.done = [this, listed, i, page, backup,
                 number](const platform::Result<platform::SaveNotes>& saved) {
      if (saved) {
        if (number > 0)
          numbers_.Removed(page, number);
        ++restored_;
      } else if (saved.error().op == platform::Op::kRemove) {
        run_.Failed(listed,
                    "restored, but its backup " + backup.path +
                        " could not be removed: " + saved.error().Reason(),
                    i);
      } else {
        run_.Failed(listed, vcl::Describe(saved.error()), i);
      }
    };
    run_.Save(std::move(save), bytes);
  }

  PageRun& run_;
  std::string suffix_;
  BackupNumbers numbers_;
  long long restored_ = 0, without_ = 0;
};

}  // namespace

RestoreDone Restore(const RestoreJob& job, Reporter& report) {
  RestoreDone done;
  RunJournal journal;
  if (!journal.Begin(job.journal, job.paths, job.files, job.sync, job.dry_run, report)) {
    done.refused = done.failed = true;
    return done;
  }
  // Restore makes no backups of its own.
  PageRunOptions options;
  options.quiet = job.quiet;
  options.dry_run = job.dry_run;
  options.save.sync = job.sync;
  options.recorder = journal.recorder();
  options.batch_files = job.batch_files;
  PageRun run(report, options, job.files);
  RestoreRun restore(run, job.suffix);
  for (int i = 0; i < run.count(); ++i)
    restore.Page(i);
  restore.Finish();
  done.restored = restore.restored();
  done.failed = run.AnyFailed();
  if (!journal.Finish(report))
    done.failed = true;
  return done;
}

}  // namespace runs
