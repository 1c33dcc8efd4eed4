#include "rewrite/FileNames.h"

#include <sys/stat.h>

#include <map>
#include <set>

#include "vcl/FileSys.h"
#include "vcl/SysUtils.h"

namespace rewrite {

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

PlannedRename PlanRename(const std::string& listed) {
  PlannedRename plan;
  plan.listed = listed;
  try {
    plan.from = vcl::ResolveCaseInsensitive(listed, vcl::LowerCase(listed));
  } catch (const vcl::EStreamError& e) {
    plan.error = e.what();
    return plan;
  }
  // The listed path itself is returned only when it exists; anything else is checked here.
  if (plan.from.empty() || (plan.from != listed && !Exists(plan.from))) {
    plan.error = "Cannot open file " + plan.from;
    plan.from.clear();
    return plan;
  }
  size_t slash = plan.from.rfind('/');
  size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  plan.to = plan.from.substr(0, name_at) + vcl::LowerCase(plan.from.substr(name_at));
  return plan;
}

int Rename(const PlannedRename& plan) {
  if (!plan.NeedsRename())
    return 0;
  return vcl::MoveFileNoReplace(plan.from, plan.to);
}

void LowercaseFileNames(const vcl::TStrings& list) {
  const int count = list.Count();
  for (int i = 0; i < count; ++i)
    Rename(PlanRename(std::string(list.Get(i))));
}

std::vector<RenameConflict> FindConflicts(const std::vector<PlannedRename>& plans) {
  std::map<std::string, std::set<std::string>> by_target;
  for (const PlannedRename& plan : plans) {
    if (plan.NeedsRename())
      by_target[plan.to].insert(plan.from);
  }
  std::vector<RenameConflict> conflicts;
  for (auto& [target, sources] : by_target) {
    bool taken = Exists(target) && !vcl::SameFile(target, *sources.begin());
    if (sources.size() < 2 && !taken)
      continue;
    conflicts.push_back({target, {sources.begin(), sources.end()}, taken});
  }
  return conflicts;
}

}  // namespace rewrite
