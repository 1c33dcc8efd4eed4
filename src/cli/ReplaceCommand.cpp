#include "cli/Commands.h"

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Backup.h"
#include "cli/Paths.h"
#include "cli/Progress.h"
#include "platform/SafeSave.h"
#include "rewrite/ReplaceRun.h"
#include "vcl/core/Classes.h"

namespace cli {

namespace {

// Follows the replace run of the batch command: progress, backups, warnings, the dry run's
// report.
class BatchRun : public rewrite::RunObserver {
 public:
  BatchRun(const Streams& s, bool quiet, bool dry_run, std::string backup_suffix,
           const platform::SaveOptions& save, std::vector<bool> walked)
      : s_(s),
        walked_(std::move(walked)),
        progress_(s, quiet),
        dry_run_(dry_run),
        backup_suffix_(std::move(backup_suffix)),
        save_(save) {}

  void PageStarting(int index, int count, const std::string& path) override {
    current_ = path;
    progress_.Show(index, count, path);
  }
  // A failed backup raises like a failed save, before the page is touched.
  void PageSaving(const std::string& opened) override {
    if (!backup_suffix_.empty()) {
      current_ = opened + backup_suffix_;
      BackUpPage(opened, current_, save_);
    }
    current_ = opened;
  }
  void PageFinished(const rewrite::PageReport& r) override {
    if (r.links > 1) {
      Warn(r.opened + " had " + std::to_string(r.links) +
           " hard links; it is now a file of its own, and its other names keep the old text");
    }
    if (r.attributes_dropped && !warned_attributes_) {
      warned_attributes_ = true;
      Warn("the file system of " + r.opened +
           " cannot keep a page's owner, mode, ACL or attributes; pages there are saved "
           "without them");
    }
    if (dry_run_)
      ReportCut(r);
  }
  // Pages found by walking a folder that are not text are passed over; a named one fails.
  bool SkipsNonText(const rewrite::PageReport& r) override {
    return static_cast<size_t>(r.index) < walked_.size() && walked_[static_cast<size_t>(r.index)];
  }
  void PageSkipped(const rewrite::PageReport& r, std::string_view why) override {
    progress_.Done();
    PrintLine(s_.err, kErrorPrefix + (r.listed + ": left as it is: ") + std::string(why));
  }
  void Finish() { progress_.Done(); }
  // The page being read or saved, for errors whose message does not name it.
  const std::string& CurrentPage() const { return current_; }

 private:
  void Warn(const std::string& text) {
    progress_.Done();
    PrintLine(s_.err, "warning: " + text);
  }

  void ReportCut(const rewrite::PageReport& r) {
    if (r.cut.reason == rewrite::CutReason::kNone) {
      PrintLine(s_.out, r.opened + ": no tail found");
      return;
    }
    PrintLine(s_.out, r.opened + ": cut at line " + std::to_string(r.cut.line + 1) + ", column " +
                          std::to_string(r.cut.column) + " by " +
                          (r.cut.reason == rewrite::CutReason::kMarker ? "marker"
                                                                       : "closing body tag"));
  }

  const Streams& s_;
  std::vector<bool> walked_;  // by list index: found by walking a folder
  bool warned_attributes_ = false;
  Progress progress_;
  bool dry_run_;
  std::string backup_suffix_;  // empty: no backups
  platform::SaveOptions save_;
  std::string current_;
};

}  // namespace

CLI::App* AddReplaceCommand(CLI::App& app, ReplaceOptions& o) {
  CLI::App* replace = app.add_subcommand(
      "replace",
      "In every page, lowercase link and image references and replace everything from the "
      "marker (or else the closing body tag) to the end with the new tail");
  replace->add_option("--marker", o.marker, "The text at which the tail begins")->required();
  replace->add_option("--with", o.with, "The file of replacement lines (default: none)");
  replace
      ->add_flag("--backup{~}", o.backup_suffix,
                 "Keep each page's previous bytes as PAGE~ (or PAGE+SUFFIX with "
                 "--backup=SUFFIX)")
      ->option_text("[=SUFFIX]");
  replace->add_flag("--no-fsync", o.no_sync, "Do not flush pages to disk (for measurements)")
      ->group("");
  AddCommonOptions(*replace, o.common);
  return replace;
}

int RunReplace(const ReplaceOptions& o, const Streams& s) {
  if (o.marker == rewrite::kPlaceholderMarker) {
    PrintLine(s.err, kErrorPrefix + ("the marker is still the placeholder \"" + o.marker) +
                         "\"; give the text at which the tail begins. Nothing was changed.");
    return kUsage;
  }
  if (o.backup_suffix.find('/') != std::string::npos) {
    PrintLine(s.err, kErrorPrefix + ("the backup suffix \"" + o.backup_suffix) +
                         "\" must not contain \"/\"");
    return kUsage;
  }
  const platform::SaveOptions save{.sync = !o.no_sync};
  vcl::TStrings list, page, replacement;
  std::vector<bool> walked;
  bool walk_failed = false;
  try {
    if (!o.with.empty())
      replacement.LoadFromFile(o.with);
    // The backups of an earlier run are not pages to rewrite (nor to back up again).
    auto is_page = [&](const std::string& name) {
      return IsPageName(name) && (o.backup_suffix.empty() || !name.ends_with(o.backup_suffix));
    };
    FileList files = CollectFiles(o.common, s, is_page);
    walk_failed = files.walk_failed;
    for (const ListedFile& f : files.files) {
      list.Add(f.path);
      walked.push_back(!f.root.empty());
    }
  } catch (const vcl::EStreamError& e) {
    PrintLine(s.err, kErrorPrefix + e.Describe());
    return kUsage;
  }
  BatchRun run(s, o.common.quiet, o.common.dry_run, o.backup_suffix, save, std::move(walked));
  try {
    rewrite::ReplaceRun({o.marker, list, page, replacement}, run,
                        {.save = !o.common.dry_run, .save_options = save});
  } catch (const vcl::EStreamError& e) {
    run.Finish();
    // "Stream write error" names no file: say which page it was.
    std::string text = e.Describe();
    const std::string& current = run.CurrentPage();
    if (!current.empty() && text.find(current) == std::string::npos)
      text = current + ": " + text;
    PrintLine(s.err, kErrorPrefix + text);
    return kFailed;
  }
  return walk_failed ? kFailed : kOk;
}

}  // namespace cli
