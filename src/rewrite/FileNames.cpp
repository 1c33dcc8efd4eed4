/*
 * Gives files lowercase names, working from a list of paths. PlanRename finds the file a listed
 * path matches and works out its new path without moving anything, noting a failure in the plan's
 * error; Rename carries out one plan. LowercaseFileNames does both for one entry before it looks
 * up the next, while FindConflicts compares plans made beforehand.
 */
#include "rewrite/FileNames.h"

#include <map>
#include <set>

#include "platform/CasePaths.h"
#include "platform/PathText.h"
#include "platform/Renames.h"

namespace rewrite {

using platform::Exists;
using platform::LowerCase;

PlannedRename PlanRename(const std::string& listed) {
  PlannedRename plan;
  plan.listed = listed;
  platform::Result<std::string> found = platform::ResolveCaseInsensitive(listed, LowerCase(listed));
  if (!found) {
    plan.error = found.error().Message();
    return plan;
  }
  plan.from = std::move(found).value();
  // The listed path itself is returned only when it exists; anything else is checked here.
  if (plan.from.empty() || (plan.from != listed && !Exists(plan.from))) {
    plan.error = platform::ErrorOf(platform::Op::kOpen, plan.from, 0).Message();
    plan.from.clear();
    return plan;
  }
  size_t slash = plan.from.rfind('/');
  size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  // Only the part after the last slash changes, so directories keep their spelling:
  // "Docs/Index.HTM" becomes "Docs/index.htm".
  plan.to = plan.from.substr(0, name_at) + LowerCase(plan.from.substr(name_at));
  return plan;
}

platform::Status Rename(const PlannedRename& plan) {
  if (!plan.NeedsRename())
    return {};
  return platform::MoveFileNoReplace(plan.from, plan.to);
}

void LowercaseFileNames(const vcl::TStrings& list) {
  const int count = list.Count();
  for (int i = 0; i < count; ++i)
    (void)Rename(PlanRename(std::string(list.Get(i))));
}

std::vector<RenameConflict> FindConflicts(const std::vector<PlannedRename>& plans) {
  std::map<std::string, std::set<std::string>> by_target;
  for (const PlannedRename& plan : plans) {
    if (plan.NeedsRename())
      by_target[plan.to].insert(plan.from);
  }
  std::vector<RenameConflict> conflicts;
  for (auto& [target, sources] : by_target) {
    // A target that exists may be the source itself under another spelling, where the file system
    // ignores case; that is no conflict.
    bool taken = Exists(target) && !platform::SameFile(target, *sources.begin());
    if (sources.size() < 2 && !taken)
      continue;
    conflicts.push_back({target, {sources.begin(), sources.end()}, taken});
  }
  return conflicts;
}

}  // namespace rewrite
