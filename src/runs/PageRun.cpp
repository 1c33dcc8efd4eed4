/*
 * Carries the state that a page-writing command shares across its pages: the file list, the places
 * found, the backup numbers, the queued saves and the failures. Pages are known by their index in
 * the list, from 0. A command announces a page, finds it, and queues its save or shows its diff;
 * what goes wrong passes through Failed, which decides whether the run goes on. Finish must come
 * last, since queued saves may still be waiting to be put in place.
 */
#include "runs/PageRun.h"

#include <sstream>
#include <utility>

#include "platform/TempFiles.h"
#include "text/Ascii.h"
#include "vcl/core/Classes.h"

namespace runs {

PageRun::PageRun(Reporter& report, const PageRunOptions& o, FileList files)
    : o_(o),
      files_(std::move(files)),
      report_(report),
      saves_(std::make_unique<platform::SaveQueue>(o.recorder, o.save.sync,
                                                   static_cast<size_t>(o.batch_files))) {
  // Reads the member `files_`, because the parameter was moved from in the initialiser list.
  places_.AddWalked(files_.files);
}

void PageRun::Starting(int i) {
  report_.Progress(i + 1, count(), file(i).path);
}

// A failure is already reported and recorded when nothing is returned. The answer of Failed is
// dropped here, so a caller learns from stopped() whether to go on.
std::optional<std::string> PageRun::Find(int i) {
  platform::Result<std::string> found = FindListedPage(file(i), &listings_);
  if (!found) {
    Failed(file(i).path, vcl::Describe(found.error()), i);
    return std::nullopt;
  }
  return std::move(found).value();
}

std::optional<platform::Place> PageRun::FindPlace(int i) {
  const std::string& path = file(i).path;
  platform::Result<platform::Place> found = places_.Find(i, path, text::LowerCase(path));
  if (!found) {
    Failed(path, vcl::Describe(found.error()), i);
    return std::nullopt;
  }
  return std::move(found).value();
}

std::string PageRun::BackupName(const std::string& page) const {
  return o_.backups.On() ? o_.backups.NameFor(page, backup_numbers_) : std::string();
}

// The options hold a pointer to `backup` and a view of `read`, not copies of them. With an empty
// `backup` the run's own save options are returned unchanged.
platform::SaveOptions PageRun::SaveKeeping(const std::string& backup, std::string_view read) const {
  platform::SaveOptions save = o_.save;
  if (!backup.empty()) {
    save.keep_old_as = &backup;
    save.old_bytes = read;
  }
  return save;
}

void PageRun::Save(platform::QueuedSave save, std::string_view bytes) {
  saves_->Add(std::move(save), bytes);
}

void PageRun::ShowDiff(const std::string& path, std::string_view before, std::string_view after,
                       size_t paired_lines) {
  if (!o_.diff)
    return;
  std::ostringstream text;
  WriteDiff(text,
            {.old_label = path,
             .new_label = path,
             .old_bytes = before,
             .new_bytes = after,
             .paired_lines = paired_lines},
            *o_.diff);
  std::string lines = std::move(text).str();
  // Equal contents may give no text, and pop_back on an empty string is undefined.
  if (lines.empty())
    return;
  lines.pop_back();  // the last line break; Out ends the text with its own
  report_.ResultAsIs(lines);
}

// Returns false only under kStop, where `index` also becomes the stopping point that not_reached()
// and Finish count from.
bool PageRun::Failed(const std::string& listed, const std::string& text, int index) {
  report_.Problem(WithListedPath(listed, text));
  failed_.push_back(listed);
  if (o_.failures != PageRunOptions::Failures::kStop)
    return true;
  stopped_at_ = index;
  return false;
}

// With 10 pages and a stop at index 3, 10 - 3 - 1 = 6 pages were not reached, indices 4 to 9.
long long PageRun::not_reached() const {
  return stopped() ? count() - stopped_at_ - 1 : 0;
}

void PageRun::Finish() {
  // Flushed before the lists below are written, so that a save failing only now can still be
  // recorded through Failed and listed.
  saves_->Flush();
  report_.ProgressDone();
  if (o_.failures == PageRunOptions::Failures::kGoOnAndList && !failed_.empty()) {
    report_.Problem("left as they were, because they failed (" +
                    Counted(failures(), "page", "pages") + "):");
    for (const std::string& page : failed_)
      report_.Note("  " + page);
  }
  // A stop at the last page leaves nothing unreached, and this list is then omitted.
  if (not_reached() > 0) {
    report_.Problem("the run stopped at the failure; not reached:");
    for (int i = stopped_at_ + 1; i < count(); ++i)
      report_.Note("  " + file(i).path);
  }
}

void PageRun::Summary(const std::string& text) {
  if (!o_.quiet)
    report_.Note(text);
}

bool PageRun::AnyFailed() const {
  return !failed_.empty() || files_.walk_failed;
}

}  // namespace runs
