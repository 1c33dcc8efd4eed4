/*
 * Does the work around the pages of a run: progress, finding files, backup names, queued saves,
 * diffs, failures and the exit code. The constructor takes over the file list, and the index given
 * to the other methods is a position in it, from 0. A page that cannot be found goes through
 * Failed, which also decides whether the run goes on. Saves are only queued, so Finish must be
 * called after the last page to flush them and print the closing lists.
 */
#include "cli/PageRun.h"

#include <CLI/CLI.hpp>
#include <sstream>
#include <utility>

#include "platform/TempFiles.h"
#include "text/Ascii.h"
#include "vcl/core/Classes.h"

namespace cli {

// The parameter `files` is empty once files_ has taken it over, so the body reads files_.
// diff_style_ stays unset without a diff option, and ShowDiff then does nothing.
PageRun::PageRun(const Streams& s, const PageRunOptions& o, FileList files)
    : o_(o),
      files_(std::move(files)),
      progress_(s, o.quiet),
      saves_(std::make_unique<platform::SaveQueue>(o.recorder, o.save.sync,
                                                   static_cast<size_t>(o.batch_files))) {
  places_.AddWalked(files_.files);
  if (o.diff) {
    // The named variable keeps the string alive while its c_str() is in use. A null pointer stands
    // for an unset NO_COLOR, as distinct from one set to "".
    const std::optional<std::string> no_color = s.Env("NO_COLOR");
    diff_style_ = DiffStyle{
        .colour = DiffColourWanted(s.out_is_terminal, no_color ? no_color->c_str() : nullptr),
        .escape_controls = s.out_is_terminal,
        .exact = o.diff.exact()};
  }
}

void AddBatchPagesOption(CLI::App& cmd, int& pages) {
  // The empty group keeps the option out of the help text.
  cmd.add_option("--batch-pages", pages, "Files saved and flushed to disk together")
      ->check(CLI::Range(1, platform::kMaxPendingTemps / 2))
      ->group("");
}

void PageRun::Starting(int i) {
  progress_.Show(i + 1, count(), file(i).path);
}

// Reports a failure itself, so a caller that gets nullopt must not call Failed again for the same
// page.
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

// An empty `backup` means that no old copy is kept, which is what BackupName returns when backups
// are off. Otherwise the options hold the address of `backup`, so that string must live as long as
// they are in use.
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
  if (!diff_style_)
    return;
  std::ostringstream text;
  WriteDiff(text,
            {.old_label = path,
             .new_label = path,
             .old_bytes = before,
             .new_bytes = after,
             .paired_lines = paired_lines},
            *diff_style_);
  std::string lines = std::move(text).str();
  // Equal contents can leave no text, and pop_back on an empty string is undefined.
  if (lines.empty())
    return;
  lines.pop_back();  // the last line break; Out ends the text with its own
  progress_.Out(lines, Progress::Text::kAsIs);
}

// Returns true when the run may go on to the next page. Under kStop it returns false and keeps the
// index, from which not_reached and Finish work out the rest.
bool PageRun::Failed(const std::string& listed, const std::string& text, int index) {
  progress_.Err(kErrorPrefix + WithListedPath(listed, text));
  failed_.push_back(listed);
  if (o_.failures != PageRunOptions::Failures::kStop)
    return true;
  stopped_at_ = index;
  return false;
}

long long PageRun::not_reached() const {
  // With 10 pages and a stop at index 3 this gives 10 - 3 - 1 = 6, the pages at indexes 4 to 9.
  return stopped() ? count() - stopped_at_ - 1 : 0;
}

void PageRun::Finish() {
  // The queue is flushed first, so that the lists below come after the last saves.
  saves_->Flush();
  progress_.Done();
  if (o_.failures == PageRunOptions::Failures::kGoOnAndList && !failed_.empty()) {
    progress_.Err(
        kErrorPrefix +
        ("left as they were, because they failed (" + Counted(failures(), "page", "pages")) + "):");
    for (const std::string& page : failed_)
      progress_.Err("  " + page);
  }
  if (not_reached() > 0) {
    progress_.Err(std::string(kErrorPrefix) + "the run stopped at the failure; not reached:");
    for (int i = stopped_at_ + 1; i < count(); ++i)
      progress_.Err("  " + file(i).path);
  }
}

void PageRun::Summary(const std::string& text) {
  if (!o_.quiet)
    progress_.Err(text);
}

// A folder walk that failed makes the run fail even if each page that was listed went well,
// because pages may be absent from the list.
int PageRun::ExitCode(bool failed) const {
  return failed || !failed_.empty() || files_.walk_failed ? kFailed : kOk;
}

}  // namespace cli
