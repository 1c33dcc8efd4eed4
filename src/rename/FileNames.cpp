#include "rename/FileNames.h"

#include <cerrno>
#include <map>
#include <set>

#include "platform/CasePaths.h"
#include "platform/Files.h"
#include "platform/PathText.h"
#include "platform/Renames.h"
#include "text/Ascii.h"

namespace renames {

using platform::Exists;
using text::LowerCase;

namespace {

// `path`'s folder relative to `root`, which holds it.
std::string FolderBelow(const std::string& root, const std::string& path) {
  const std::string folder = platform::FolderOf(path);
  return folder.size() > root.size() ? folder.substr(root.size() + 1) : std::string();
}

platform::Status RenameBelowRoot(const PlannedRename& plan) {
  platform::Result<platform::Folder> top = platform::OpenFolderFollowingLinks(plan.root);
  if (!top)
    return top.error();
  platform::Result<platform::Folder> folder =
      platform::OpenFolderBelow(top.value(), FolderBelow(plan.root, plan.from));
  if (!folder)
    return folder.error();
  return platform::RenameInFolder(folder.value(), platform::NameOf(plan.from),
                                  platform::NameOf(plan.to));
}

}  // namespace

PlannedRename PlanRename(const std::string& listed, const std::string& root,
                         platform::FolderListings* listings) {
  PlannedRename plan;
  plan.listed = listed;
  plan.root = root;
  if (!root.empty() && listed.starts_with(root + "/")) {
    plan.from = listed;
    plan.to = platform::Join(platform::FolderOf(listed), LowerCase(platform::NameOf(listed)));
    return plan;
  }
  plan.root.clear();
  platform::Result<std::string> found =
      platform::ResolveCaseInsensitive(listed, LowerCase(listed), listings);
  if (!found) {
    plan.error = found.error().Describe();
    return plan;
  }
  plan.from = std::move(found).value();
  // The listed path itself is returned only when it exists; anything else is checked here.
  if (plan.from.empty() || (plan.from != listed && !Exists(plan.from))) {
    plan.error = platform::ErrorOf(platform::Op::kOpen, plan.from, ENOENT).Describe();
    plan.from.clear();
    return plan;
  }
  size_t slash = plan.from.rfind('/');
  size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  plan.to = plan.from.substr(0, name_at) + LowerCase(plan.from.substr(name_at));
  plan.is_folder = platform::IsFolderNotLink(plan.from);
  return plan;
}

platform::Status Rename(const PlannedRename& plan) {
  if (!plan.NeedsRename())
    return {};
  if (!plan.root.empty())
    return RenameBelowRoot(plan);
  return platform::MoveFileNoReplace(plan.from, plan.to);
}

std::vector<platform::Error> LowercaseFileNames(const vcl::TStrings& list) {
  std::vector<platform::Error> failed;
  const int count = list.Count();
  for (int i = 0; i < count; ++i) {
    if (platform::Status renamed = Rename(PlanRename(std::string(list.Get(i)))); !renamed)
      failed.push_back(renamed.error());
  }
  return failed;
}

std::vector<RenameConflict> FindConflicts(const std::vector<PlannedRename>& plans) {
  std::map<std::string, std::set<std::string>> by_target;
  for (const PlannedRename& plan : plans) {
    if (plan.NeedsRename())
      by_target[plan.to].insert(plan.from);
  }
  std::vector<RenameConflict> conflicts;
  for (auto& [target, sources] : by_target) {
    bool taken = Exists(target) && !platform::SameFile(target, *sources.begin());
    if (sources.size() < 2 && !taken)
      continue;
    conflicts.push_back({target, {sources.begin(), sources.end()}, taken});
  }
  return conflicts;
}

}  // namespace renames
