#include "rewrite/ReplaceRun.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "platform/CasePaths.h"
#include "platform/FolderHandles.h"
#include "platform/ReadFile.h"
#include "platform/SafeSave.h"
#include "platform/TempFiles.h"
#include "vcl/core/SysUtils.h"

namespace rewrite {

namespace {

// Lowercases list line i in place and returns what it said before.
std::string LowercaseListLine(vcl::TStrings& list, int i, std::string& lowered) {
  std::string listed(list.Get(i));
  lowered = vcl::LowerCase(listed);
  list.Put(i, lowered);
  return listed;
}

// A list line with a NUL byte would open a shorter path than the one shown: refused.
void CheckListLine(const std::string& listed, int i) {
  if (listed.find('\0') == std::string::npos)
    return;
  platform::Error error{platform::Op::kOpen, platform::Printable(listed), 0, {}, {}};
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

  // Writes the page's new file and adds it; a full batch is put in place.
  void Add(const PageReport& report, const vcl::TStrings& page,
           const platform::FileStamp& read_as) {
    platform::SaveOptions save = options_.save_options;
    save.read_as = &read_as;
    const std::string_view bytes = page.Text();
    platform::Result<platform::PreparedSave> prepared =
        platform::PrepareSave(report.opened, bytes, save);
    if (!prepared)
      vcl::RaiseFileError(prepared.error());
    const platform::FileStamp& saved_as = prepared.value().notes().saved_as;
    rewritten_.insert({saved_as.dev, saved_as.ino});
    pending_.push_back({report, std::move(prepared).value()});
    bytes_ += bytes.size();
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
  if (!rewritten.insert({stamp.dev, stamp.ino}).second) {
    batch.CommitAll();  // the messages of the pages before it come first
    observer.PageSkipped(report, kAlreadyRewritten);
    return;
  }
  if (std::string_view why = platform::NotTextReason(bytes); !why.empty()) {
    if (!observer.SkipsNonText(report))
      RaiseNotText(report.opened, why);
    batch.CommitAll();
    observer.PageSkipped(report, why);
    return;
  }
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
  if (observer.WantsOriginal())
    observer.PageRewritten(report, original, input.page);
  if (std::string why = observer.Refuses(report, input.page); !why.empty()) {
    batch.CommitAll();
    observer.PageSkipped(report, why);
    return;
  }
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

}  // namespace

void ReplaceRun(const RunInput& input, RunObserver& observer, const RunOptions& given) {
  platform::FolderHandles folders;  // each folder opened once for the saves, not once per page
  RunOptions options = given;
  if (options.save_options.folders == nullptr)
    options.save_options.folders = &folders;
  LineHook before_line;
  if (observer.WantsLines())
    before_line = [&](int j, const vcl::TStrings& page) { observer.LineStarting(j, page); };
  FileIds rewritten;
  platform::FolderListings listings;  // each folder read once, however many pages it holds
  std::string bytes;                  // the read buffer, the previous page's text reused
  SaveBatch batch(observer, options, rewritten);
  const int pages = input.list.Count();
  for (int i = 0; i < pages; ++i) {
    PageReport report;
    report.index = i;
    report.count = pages;
    try {
      RunPage(input, observer, options, before_line, rewritten, listings, bytes, report, batch);
    } catch (const vcl::EStreamError& e) {
      if (batch.Stopped())
        throw;
      batch.CommitAll();  // the pages before it are put in place, and reported, first
      if (!observer.PageFailed(report, e))
        throw;
    }
  }
  batch.CommitAll();
}

}  // namespace rewrite
