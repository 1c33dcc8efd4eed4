#include "cli/Commands.h"

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Progress.h"
#include "platform/PathText.h"
#include "rewrite/FileNames.h"
#include "vcl/core/Classes.h"

namespace cli {

namespace {

bool AnyFile(const std::string&) {
  return true;
}

void ReportConflicts(const std::vector<rewrite::RenameConflict>& conflicts, std::ostream& err) {
  err << kErrorPrefix << "nothing was renamed, because these names would clash:\n";
  for (const rewrite::RenameConflict& c : conflicts) {
    std::string line = "  " + c.target + " <-";
    for (const std::string& src : c.sources)
      line += " " + src;
    if (c.target_exists)
      line += " (the name is already taken by another file)";
    PrintLine(err, line);
  }
}

}  // namespace

CLI::App* AddLowercaseCommand(CLI::App& app, CommonOptions& o) {
  CLI::App* lowercase =
      app.add_subcommand("lowercase",
                         "Rename every listed file (for a folder, every file under it) to its "
                         "lowercase name");
  AddCommonOptions(*lowercase, o);
  lowercase->footer("Example:\n  quillbrook-cli lowercase --dry-run ~/site");
  return lowercase;
}

int RunLowercase(const CommonOptions& o, const Streams& s) {
  if (!HasPaths(o, s, "lowercase"))
    return kUsage;
  std::vector<rewrite::PlannedRename> plans;
  bool walk_failed = false;
  try {
    FileList files = CollectFiles(o, s, AnyFile);
    walk_failed = files.walk_failed;
    platform::FolderListings listings;
    for (const ListedFile& f : files.files)
      plans.push_back(rewrite::PlanRename(f.path, f.root, &listings));
  } catch (const vcl::EStreamError& e) {
    PrintLine(s.err, kErrorPrefix + e.Describe());
    return kUsage;
  }
  Progress progress(s, o.quiet);
  std::vector<rewrite::RenameConflict> conflicts = rewrite::FindConflicts(plans);
  if (!conflicts.empty()) {
    ReportConflicts(conflicts, s.err);
    if (!o.quiet) {
      progress.Err(
          Counted(static_cast<long long>(plans.size()), "file", "files") + ": nothing renamed, " +
          Counted(static_cast<long long>(conflicts.size()), "name", "names") + " would clash");
    }
    return kFailed;
  }
  int result = walk_failed ? kFailed : kOk;
  long long renamed = 0, unchanged = 0, skipped = 0, failed = 0;
  for (size_t i = 0; i < plans.size(); ++i) {
    const rewrite::PlannedRename& plan = plans[i];
    progress.Show(static_cast<int>(i + 1), static_cast<int>(plans.size()), plan.listed);
    if (!plan.Found()) {
      progress.Err(kErrorPrefix + WithListedPath(plan.listed, plan.error));
      ++failed;
      result = kFailed;
      continue;
    }
    if (plan.is_folder) {
      progress.Err(kErrorPrefix + plan.from + ": a folder, which keeps its name; left as it is");
      ++skipped;
      continue;
    }
    if (!plan.NeedsRename()) {
      ++unchanged;
      continue;
    }
    if (o.dry_run) {
      progress.Out(plan.from + " -> " + plan.to);
      ++renamed;
      continue;
    }
    if (platform::Status done = rewrite::Rename(plan); !done) {
      progress.Err(kErrorPrefix + WithListedPath(plan.listed, done.error().Describe()));
      ++failed;
      result = kFailed;
      continue;
    }
    ++renamed;
  }
  progress.Done();
  if (!o.quiet) {
    progress.Err(Counted(static_cast<long long>(plans.size()), "file", "files") + ": " +
                 platform::Grouped(renamed) + (o.dry_run ? " to rename, " : " renamed, ") +
                 platform::Grouped(unchanged) + " already lowercase, " +
                 platform::Grouped(skipped) + " skipped, " + platform::Grouped(failed) + " failed");
  }
  return result;
}

}  // namespace cli
