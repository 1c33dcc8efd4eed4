#include "cli/Commands.h"

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>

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
           const platform::SaveOptions& save)
      : s_(s),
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
      progress_.Done();
      s_.err << "warning: " << r.opened << " had " << r.links
             << " hard links; it is now a file of its own, and its other names keep the old "
                "text\n";
    }
    if (dry_run_)
      ReportCut(r);
  }
  void Finish() { progress_.Done(); }
  // The page being read or saved, for errors whose message does not name it.
  const std::string& CurrentPage() const { return current_; }

 private:
  void ReportCut(const rewrite::PageReport& r) {
    s_.out << r.opened << ": ";
    if (r.cut.reason == rewrite::CutReason::kNone) {
      s_.out << "no tail found\n";
      return;
    }
    s_.out << "cut at line " << r.cut.line + 1 << ", column " << r.cut.column << " by "
           << (r.cut.reason == rewrite::CutReason::kMarker ? "marker" : "closing body tag") << "\n";
  }

  const Streams& s_;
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
    s.err << kErrorPrefix << "the marker is still the placeholder \"" << o.marker
          << "\"; give the text at which the tail begins. Nothing was changed.\n";
    return kUsage;
  }
  if (o.backup_suffix.find('/') != std::string::npos) {
    s.err << kErrorPrefix << "the backup suffix \"" << o.backup_suffix
          << "\" must not contain \"/\"\n";
    return kUsage;
  }
  const platform::SaveOptions save{.sync = !o.no_sync};
  BatchRun run(s, o.common.quiet, o.common.dry_run, o.backup_suffix, save);
  vcl::TStrings list, page, replacement;
  try {
    if (!o.with.empty())
      replacement.LoadFromFile(o.with);
    // The backups of an earlier run are not pages to rewrite (nor to back up again).
    auto is_page = [&](const std::string& name) {
      return IsPageName(name) && (o.backup_suffix.empty() || !name.ends_with(o.backup_suffix));
    };
    for (const std::string& f : CollectFiles(o.common, s, is_page))
      list.Add(f);
  } catch (const vcl::EStreamError& e) {
    s.err << kErrorPrefix << e.Describe() << "\n";
    return kUsage;
  }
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
    s.err << kErrorPrefix << text << "\n";
    return kFailed;
  }
  return kOk;
}

}  // namespace cli
