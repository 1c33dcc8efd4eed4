// The replace run: every page in the file list is loaded, rewritten and saved in place, while
// the progress values and the caption follow along.
#pragma once

#include <string>

#include "rewrite/LineScan.h"
#include "vcl/Classes.h"

namespace rewrite {

// The marker field's initial text. A run started with it refuses to touch any page.
inline constexpr std::string_view kPlaceholderMarker = "<!--begin of counter-->";
inline constexpr std::string_view kForgotMarkerMessage = "Вы забыли изменить текст для поиска!!!";
inline constexpr std::string_view kListClearedMessage = "Список файлов будет очищен.";

// What the run reports of each page it has finished.
struct PageReport {
  int index = 0;            // position in the file list, from 0
  int count = 0;            // pages in the run
  std::string listed;       // the list line before it was lowercased
  std::string path;         // the lowercased list line
  std::string opened;       // the file actually read and written
  unsigned long links = 1;  // hard links the page had before it was saved
  CutPoint cut;
};

// The controls the run works on, by role. The window hands over its own; the batch command
// hands over plain stand-ins.
class RunControls {
 public:
  virtual ~RunControls() = default;
  virtual std::string MarkerText() = 0;
  virtual vcl::TStrings& FileList() = 0;
  virtual vcl::TStrings& PageView() = 0;
  virtual const vcl::TStrings& Replacement() = 0;
  virtual void SetPageProgress(int percent) = 0;
  virtual void SetOverallProgress(int percent) = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetTimerEnabled(bool enabled) = 0;
  virtual void ShowMessage(std::string_view text) = 0;
  // Called just before page `index` is loaded, just before the file `opened` is replaced by
  // the rewritten page, and after it has been saved.
  virtual void PageStarting(int /*index*/, int /*count*/, const std::string& /*path*/) {}
  virtual void PageSaving(const std::string& /*opened*/) {}
  virtual void PageFinished(const PageReport& /*report*/) {}
};

struct RunOptions {
  bool save = true;  // false: rewrite in memory only, for a dry run
};

// index ÷ count × 100, rounded to the nearest whole number with halves to the even neighbour.
int Percent(int index, int count);

// "Quillbrook   - \"<path>\"  последняя удачно загруженная страница".
std::string RunCaption(const std::string& path);

// Runs over the whole file list. A file that cannot be read or written raises the
// vcl::EStreamError of that failure; the pages before it stay saved.
void ReplaceRun(RunControls& controls, const RunOptions& options = {});

}  // namespace rewrite
