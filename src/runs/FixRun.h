// The run over pages that mends the letter case of their references (fix-links, and the
// mending after lowercase's renames and in migrate): each page and the style sheets it links to,
// each file once, read by place, fixed, reported, backed up and saved safely.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check/LinkFixer.h"
#include "platform/Folder.h"
#include "platform/PathText.h"
#include "platform/Place.h"
#include "platform/Result.h"
#include "runs/PageRun.h"

namespace runs {

struct FixRunSettings {
  check::FixOptions fix = {};
  // A run that pretends renames (a dry run, where the resolver is told of the renames with
  // Resolver::Pretend): where the file that will be at a path is on disk now, and where a file
  // on disk will be. Null: the same path.
  std::function<std::string(const std::string&)> on_disk = nullptr;
  std::function<std::string(const std::string&)> after_renames = nullptr;
  // Changes a page's bytes before its references are mended (migrate's tail replacement). The
  // lines before `paired_lines` pair one to one in a diff of the change. kPassOver leaves a page
  // found by a folder walk as it is, said with the reason `why` (a named page fails); kFail
  // leaves the page as it is, failed for that reason.
  enum class Step { kGo, kPassOver, kFail };
  std::function<Step(std::string& bytes, size_t& paired_lines, std::string& why)> before_fix =
      nullptr;
};

// Fixes pages and the style sheets they link to, each file once, and counts what it did.
class FixRun {
 public:
  FixRun(PageRun& run, std::string root, FixRunSettings settings = {});

  // Fixes page i of the run, and the style sheets it links to.
  void Page(int i);
  // Ends the run with fix-links' summary; whether a file failed.
  bool Finish();

  check::Resolver& resolver() { return fixer_.resolver(); }
  long long fixed() const { return fixed_; }
  long long saved() const { return saved_; }
  long long pages() const { return pages_; }

 private:
  bool IsOwnSheet(const std::string& sheet);
  platform::Result<platform::Place> SheetPlace(const std::string& sheet);
  bool FixFile(const platform::Place& place, bool css);
  bool DoneAlready(const platform::Place& place) const;
  void FixRead(const platform::Place& place, bool css, std::string& bytes,
               const platform::FileStamp& stamp);
  void LeaveNotText(const std::string& path, bool css, std::string_view why);
  bool ShowNotMended(const std::string& path, bool css, std::string_view bytes,
                     const std::string& encoding);
  std::string FolderFor(const std::string& path) const;
  void Save(const platform::Place& place, const std::string& bytes, const std::string& fixed,
            const platform::FileStamp& stamp);
  void Failed(const std::string& path, const platform::Error& error);
  void Report(const std::string& path, const check::FixedPage& fixed);

  PageRun& run_;
  std::string real_root_;
  std::set<std::string> passed_over_;
  std::set<std::string> failed_sheets_;
  std::shared_ptr<const platform::Folder> root_folder_;
  platform::Error root_error_;  // why the root could not be opened, when it could not
  check::LinkFixer fixer_;
  FixRunSettings settings_;
  std::vector<std::string> sheets_;
  int current_ = 0;  // the page being fixed
  long long pages_ = 0, saved_ = 0, fixed_ = 0, ambiguous_ = 0, missing_ = 0;
};

// Mends the references of `pages` (and of the style sheets they link to) from `root`, as
// `settings` says, in a page run of `options`. In a dry run the renames `made` are pretended:
// the references are mended to the names they will have. Adds the failures to `failed`; the
// references mended.
long long MendPages(Reporter& report, const PageRunOptions& options, FileList pages,
                    const std::string& root, FixRunSettings settings,
                    const platform::RenameList& made, long long& failed);

}  // namespace runs
