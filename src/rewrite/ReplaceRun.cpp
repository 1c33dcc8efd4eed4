#include "rewrite/ReplaceRun.h"

#include <cmath>

#include "platform/CasePaths.h"
#include "platform/Renames.h"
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

std::string OpenPath(const std::string& listed, const std::string& lowered) {
  platform::Result<std::string> opened = platform::ResolveCaseInsensitive(listed, lowered);
  if (!opened)
    vcl::RaiseFileError(opened.error());
  return std::move(opened).value();
}

}  // namespace

int Percent(int index, int count) {
  if (count <= 0)
    return 0;
  return static_cast<int>(std::nearbyint(static_cast<double>(index) / count * 100.0));
}

void ReplaceRun(const RunInput& input, RunObserver& observer, const RunOptions& options) {
  LineHook before_line;
  if (observer.WantsLines())
    before_line = [&](int j, const vcl::TStrings& page) { observer.LineStarting(j, page); };
  vcl::TStrings& list = input.list;
  const int pages = list.Count();
  for (int i = 0; i < pages; ++i) {
    PageReport report;
    report.index = i;
    report.count = pages;
    report.listed = LowercaseListLine(list, i, report.path);
    observer.PageStarting(i, pages, report.path);
    report.opened = OpenPath(report.listed, report.path);
    input.page.LoadFromFile(report.opened);
    observer.PageLoaded(i);
    report.cut = RewritePage(input.page, input.marker, input.replacement, before_line);
    if (options.save) {
      report.links = platform::HardLinkCount(report.opened);
      observer.PageSaving(report.opened);
      input.page.SaveToFile(report.opened, options.save_options);
    }
    observer.PageFinished(report);
  }
}

}  // namespace rewrite
