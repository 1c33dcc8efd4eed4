#include "rewrite/ReplaceRun.h"

#include <cmath>

#include "vcl/FileSys.h"
#include "vcl/SysUtils.h"

namespace rewrite {

namespace {

// Lowercases list line i in place and returns what it said before.
std::string LowercaseListLine(vcl::TStrings& list, int i, std::string& lowered) {
  std::string listed(list.Get(i));
  lowered = vcl::LowerCase(listed);
  list.Put(i, lowered);
  return listed;
}

CutPoint RewriteLoadedPage(RunControls& controls, const std::string& marker,
                           const std::string& caption) {
  vcl::TStrings& page = controls.PageView();
  PageRewriter rewriter(page, marker, controls.Replacement());
  const int passes = page.Count();
  for (int j = 0; j < passes; ++j) {
    controls.SetPageProgress(Percent(j, page.Count()));
    controls.SetCaption(caption);
    rewriter.Pass(j);
  }
  return rewriter.Cut();
}

}  // namespace

int Percent(int index, int count) {
  if (count <= 0)
    return 0;
  return static_cast<int>(std::nearbyint(static_cast<double>(index) / count * 100.0));
}

std::string RunCaption(const std::string& path) {
  return "Quillbrook   - \"" + path + "\"  последняя удачно загруженная страница";
}

void ReplaceRun(RunControls& controls, const RunOptions& options) {
  if (controls.MarkerText() == kPlaceholderMarker) {
    controls.ShowMessage(kForgotMarkerMessage);
    controls.ShowMessage(kListClearedMessage);
    controls.FileList().Clear();
  }
  const std::string marker = controls.MarkerText();
  controls.SetTimerEnabled(false);

  vcl::TStrings& list = controls.FileList();
  const int pages = list.Count();
  for (int i = 0; i < pages; ++i) {
    PageReport report;
    report.index = i;
    report.count = pages;
    report.listed = LowercaseListLine(list, i, report.path);
    controls.PageStarting(i, pages, report.path);
    report.opened = vcl::ResolveCaseInsensitive(report.listed, report.path);
    controls.PageView().LoadFromFile(report.opened);
    controls.SetOverallProgress(Percent(i, list.Count()));
    report.cut = RewriteLoadedPage(controls, marker, RunCaption(report.path));
    if (options.save) {
      report.links = vcl::HardLinkCount(report.opened);
      controls.PageSaving(report.opened);
      controls.PageView().SaveToFile(report.opened);
    }
    controls.PageFinished(report);
  }
  controls.SetPageProgress(100);
  controls.SetOverallProgress(100);
  controls.SetTimerEnabled(true);
}

}  // namespace rewrite
