#include "rewrite/ReplaceRun.h"

#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <utility>

#include "platform/CasePaths.h"
#include "platform/ReadFile.h"
#include "platform/SafeSave.h"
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

std::string OpenPath(const std::string& listed, const std::string& lowered,
                     platform::FolderListings& listings) {
  platform::Result<std::string> opened =
      platform::ResolveCaseInsensitive(listed, lowered, &listings);
  if (!opened)
    vcl::RaiseFileError(opened.error());
  return std::move(opened).value();
}

void ReadPage(const std::string& opened, std::string& bytes, platform::FileStamp& stamp) {
  if (platform::Status read = platform::ReadFileInto(opened, bytes, &stamp); !read)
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

// Loads, rewrites and saves the page of list line `report.index`. Raises the EStreamError of a
// failure.
void RunPage(const RunInput& input, RunObserver& observer, const RunOptions& options,
             const LineHook& before_line, FileIds& rewritten, platform::FolderListings& listings,
             std::string& bytes, PageReport& report) {
  const int i = report.index;
  report.listed = LowercaseListLine(input.list, i, report.path);
  CheckListLine(report.listed, i);
  observer.PageStarting(i, report.count, report.path);
  report.opened = OpenPath(report.listed, report.path, listings);
  platform::FileStamp stamp;
  ReadPage(report.opened, bytes, stamp);
  if (!rewritten.insert({stamp.dev, stamp.ino}).second) {
    observer.PageSkipped(report, kAlreadyRewritten);
    return;
  }
  if (std::string_view why = platform::NotTextReason(bytes); !why.empty()) {
    if (!observer.SkipsNonText(report))
      RaiseNotText(report.opened, why);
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
    observer.PageSkipped(report, why);
    return;
  }
  if (options.save) {
    report.links = static_cast<unsigned long>(stamp.links);
    observer.PageSaving(report.opened);
    const platform::SaveNotes notes =
        SavePage(report.opened, input.page, options.save_options, stamp);
    report.attributes_dropped = notes.attributes_dropped;
    // The page now has a new inode: a later line that leads to it must find it done.
    rewritten.insert({notes.saved_as.dev, notes.saved_as.ino});
  }
  observer.PageFinished(report);
}

}  // namespace

void ReplaceRun(const RunInput& input, RunObserver& observer, const RunOptions& options) {
  LineHook before_line;
  if (observer.WantsLines())
    before_line = [&](int j, const vcl::TStrings& page) { observer.LineStarting(j, page); };
  FileIds rewritten;
  platform::FolderListings listings;  // each folder read once, however many pages it holds
  std::string bytes;                  // the read buffer, the previous page's text reused
  const int pages = input.list.Count();
  for (int i = 0; i < pages; ++i) {
    PageReport report;
    report.index = i;
    report.count = pages;
    try {
      RunPage(input, observer, options, before_line, rewritten, listings, bytes, report);
    } catch (const vcl::EStreamError& e) {
      if (!observer.PageFailed(report, e))
        throw;
    }
  }
}

}  // namespace rewrite
