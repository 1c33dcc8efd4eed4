#include "cli/Commands.h"

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Progress.h"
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
    err << "  " << c.target << " <-";
    for (const std::string& src : c.sources)
      err << " " << src;
    if (c.target_exists)
      err << " (the name is already taken by another file)";
    err << "\n";
  }
}

}  // namespace

CLI::App* AddLowercaseCommand(CLI::App& app, CommonOptions& o) {
  CLI::App* lowercase =
      app.add_subcommand("lowercase",
                         "Rename every listed file (for a folder, every file under it) to its "
                         "lowercase name");
  AddCommonOptions(*lowercase, o);
  return lowercase;
}

int RunLowercase(const CommonOptions& o, const Streams& s) {
  std::vector<rewrite::PlannedRename> plans;
  try {
    for (const std::string& f : CollectFiles(o, s, AnyFile))
      plans.push_back(rewrite::PlanRename(f));
  } catch (const vcl::EStreamError& e) {
    s.err << kErrorPrefix << e.Describe() << "\n";
    return kUsage;
  }
  std::vector<rewrite::RenameConflict> conflicts = rewrite::FindConflicts(plans);
  if (!conflicts.empty()) {
    ReportConflicts(conflicts, s.err);
    return kFailed;
  }
  int result = kOk;
  Progress progress(s, o.quiet);
  for (size_t i = 0; i < plans.size(); ++i) {
    const rewrite::PlannedRename& plan = plans[i];
    progress.Show(static_cast<int>(i), static_cast<int>(plans.size()), plan.listed);
    if (!plan.Found()) {
      progress.Done();
      s.err << kErrorPrefix << plan.error << ": No such file or directory\n";
      result = kFailed;
      continue;
    }
    if (!plan.NeedsRename())
      continue;
    if (o.dry_run) {
      s.out << plan.from << " -> " << plan.to << "\n";
      continue;
    }
    if (platform::Status renamed = rewrite::Rename(plan); !renamed) {
      progress.Done();
      s.err << kErrorPrefix << renamed.error().Describe() << "\n";
      result = kFailed;
    }
  }
  return result;
}

}  // namespace cli
