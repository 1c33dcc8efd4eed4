/*
 * Turns listed or walked paths into planned renames to lowercase names, checks a batch of plans
 * for clashes, and makes or records the renames. A plan carries all that later steps need: the old
 * and new path, and either the walked root or the folder already opened, which Rename and
 * RecordRename use to reach the entry. A caller with a whole batch plans first, can pass the plans
 * to FindConflicts, and then renames in plan order, since folder plans rely on running deepest
 * first. AfterRenames and RenamesDone translate old paths by the plans marked as done.
 */
#include "rename/FileNames.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "platform/CasePaths.h"
#include "platform/Files.h"
#include "platform/PathText.h"
#include "platform/Place.h"
#include "platform/Renames.h"
#include "text/Ascii.h"
#include "text/CaseFold.h"

namespace renames {

using platform::Exists;
using text::LowerCase;

namespace {

// `path`'s folder relative to `root`, which holds it.
std::string FolderBelow(const std::string& root, const std::string& path) {
  // With root "/site" and path "/site/Img/A.png" the folder is "/site/Img", and cutting 6 bytes
  // (the root and its slash) leaves "Img". A file directly in the root gives "".
  const std::string folder = platform::FolderOf(path);
  return folder.size() > root.size() ? folder.substr(root.size() + 1) : std::string();
}

platform::Result<platform::Folder> FolderBelowRoot(const PlannedRename& plan) {
  platform::Result<platform::Folder> top = platform::OpenFolderFollowingLinks(plan.root);
  if (!top)
    return top.error();
  return platform::OpenFolderBelow(top.value(), FolderBelow(plan.root, plan.from));
}

platform::Status RenameBelowRoot(const PlannedRename& plan) {
  platform::Result<platform::Folder> folder = FolderBelowRoot(plan);
  if (!folder)
    return folder.error();
  return platform::RenameInFolder(folder.value(), platform::NameOf(plan.from),
                                  platform::NameOf(plan.to));
}

// Adds to `found` the folders under `here` (reached as `relative` below the root), each after
// the folders under it.
void CollectFolders(const platform::Folder& here, const std::string& relative,
                    std::vector<std::string>& found) {
  platform::Result<platform::FolderListing> listing = platform::ListFolder(here);
  if (!listing)
    return;
  for (const platform::FolderEntry& e : listing.value().entries()) {
    const std::string path = platform::Join(here.path(), e.name);
    // An entry of type 0 has no known type from the listing, so it is looked up by its path; a
    // link to a folder is not entered.
    if (e.type != S_IFDIR && (e.type != 0 || !platform::IsFolderNotLink(path)))
      continue;
    platform::Result<platform::Folder> below = platform::OpenFolderBelow(here, e.name);
    // Skips the push below too: a folder that cannot be opened gets no plan itself, nor does
    // anything under it.
    if (!below)
      continue;
    const std::string sub = relative.empty() ? e.name : relative + "/" + e.name;
    CollectFolders(below.value(), sub, found);
    found.push_back(sub);
  }
}

size_t Depth(const std::string& relative) {
  return static_cast<size_t>(std::count(relative.begin(), relative.end(), '/'));
}

}  // namespace

std::vector<PlannedRename> PlanFolderRenames(const std::string& root, bool unicode) {
  platform::Result<platform::Folder> top = platform::OpenFolderFollowingLinks(root);
  if (!top)
    return {};
  std::vector<std::string> folders;
  CollectFolders(top.value(), "", folders);
  // Deepest first; folders at one depth in byte order.
  std::stable_sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    // "B/C" has depth 1 and sorts before "A" and "B", which have depth 0.
    return Depth(a) != Depth(b) ? Depth(a) > Depth(b) : a < b;
  });
  std::vector<PlannedRename> plans;
  for (const std::string& relative : folders) {
    const std::string name = platform::NameOf(relative);
    const std::string lowered = text::LowerName(name, unicode);
    if (lowered == name)
      continue;
    PlannedRename plan;
    // Built from the names as they are now. It still holds when the plan's turn comes, because the
    // folders above this one are renamed later.
    plan.from = platform::Join(root, relative);
    plan.listed = plan.from;
    plan.to = platform::Join(platform::FolderOf(plan.from), lowered);
    plan.root = root;
    // `is_folder` stays false: NeedsRename refuses a plan that has it set, and this folder is to
    // be renamed.
    plan.subfolder = true;
    plans.push_back(std::move(plan));
  }
  return plans;
}

std::string AfterRenames(const std::string& path, const std::vector<PlannedRename>& plans,
                         const std::vector<bool>& done) {
  // `done` is indexed alongside `plans` and must be at least as long.
  std::string now = path;
  for (size_t i = 0; i < plans.size(); ++i) {
    const PlannedRename& plan = plans[i];
    if (!done[i] || !plan.NeedsRename())
      continue;
    // Each rename applies to the result of the ones before. "/s/Img/A.png" first becomes
    // "/s/Img/a.png" by the file's plan, then "/s/img/a.png" by the folder's. In the other order
    // the file's `from` would no longer match.
    now = platform::MovedPath(now, plan.from, plan.to);
  }
  return now;
}

platform::RenameIndex RenamesDone(const std::vector<PlannedRename>& plans,
                                  const std::vector<bool>& done) {
  platform::RenameList made;
  for (size_t i = 0; i < plans.size(); ++i) {
    // The same test as in AfterRenames, so that the two give the same answer.
    if (done[i] && plans[i].NeedsRename())
      made.emplace_back(plans[i].from, plans[i].to);
  }
  return platform::RenameIndex(std::move(made));
}

PlannedRename PlanRename(const std::string& listed, const std::string& root,
                         platform::FolderListings* listings, bool unicode) {
  PlannedRename plan;
  plan.listed = listed;
  plan.root = root;
  // The slash keeps "/site2/A" from counting as under "/site". A walked file is not looked up
  // again, and `folder` stays null, as Rename reaches it through `root`.
  if (!root.empty() && listed.starts_with(root + "/")) {
    plan.from = listed;
    plan.to = platform::Join(platform::FolderOf(listed),
                             text::LowerName(platform::NameOf(listed), unicode));
    return plan;
  }
  // A path outside the given root is planned as a named file; a root left here would send Rename
  // down the wrong branch.
  plan.root.clear();
  // The file is reached one name at a time; a link at its name is the file renamed.
  platform::Result<platform::Place> found = platform::PlaceOfListedName(
      nullptr, listed, LowerCase(listed), listed, LowerCase(listed), listings, false);
  // `from` stays empty, so NeedsRename is false and Rename reports success without doing anything.
  // The reason is only in `error`.
  if (!found) {
    plan.error = found.error();
    return plan;
  }
  plan.from = found.value().path;
  plan.folder = found.value().folder;
  size_t slash = plan.from.rfind('/');
  // "Docs/Read.ME" has its slash at 4, so the name starts at 5; a bare name starts at 0. The
  // folder part is copied unchanged because NeedsRename compares the two paths as strings.
  size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  plan.to = plan.from.substr(0, name_at) + text::LowerName(plan.from.substr(name_at), unicode);
  plan.is_folder = platform::HoldsFolder(found.value());
  return plan;
}

platform::Status Rename(const PlannedRename& plan) {
  if (!plan.NeedsRename())
    return {};
  if (!plan.root.empty())
    return RenameBelowRoot(plan);
  // Uses the folder opened when the plan was made, instead of resolving its path again.
  if (plan.folder)
    return platform::RenameInFolder(*plan.folder, platform::NameOf(plan.from),
                                    platform::NameOf(plan.to));
  return platform::MoveFileNoReplace(plan.from, plan.to);
}

platform::Status RecordRename(const PlannedRename& plan, platform::ChangeRecorder& recorder) {
  if (!plan.NeedsRename())
    return {};
  if (plan.folder)
    return recorder.Renaming(*plan.folder, platform::NameOf(plan.from), platform::NameOf(plan.to));
  // Without a held folder, it is opened here: from the root for a walked file, as Rename does, or
  // else by its path.
  platform::Result<platform::Folder> folder =
      plan.root.empty() ? platform::OpenFolderFollowingLinks(platform::FolderOf(plan.from))
                        : FolderBelowRoot(plan);
  if (!folder)
    return folder.error();
  return recorder.Renaming(folder.value(), platform::NameOf(plan.from), platform::NameOf(plan.to));
}

std::vector<platform::Error> LowercaseFileNames(std::span<const std::string> list,
                                                platform::ChangeRecorder* recorder,
                                                std::span<const std::string> roots) {
  std::vector<platform::Error> failed;
  for (size_t i = 0; i < list.size(); ++i) {
    const PlannedRename plan = PlanRename(list[i], i < roots.size() ? roots[i] : std::string());
    // A default Status is a success, so without a recorder the rename goes straight ahead.
    platform::Status renamed;
    if (recorder != nullptr) {
      renamed = RecordRename(plan, *recorder);
      // The record must be on disk before the rename, or a run cut short between the two would
      // leave a rename that the journal does not know of. If either step fails, the rename is not
      // made and the error is returned with the others.
      if (renamed)
        renamed = recorder->Durable();
    }
    if (renamed)
      renamed = Rename(plan);
    if (!renamed)
      failed.push_back(renamed.error());
  }
  return failed;
}

std::vector<RenameConflict> FindConflicts(const std::vector<PlannedRename>& plans) {
  // The sources are a set, so one file listed twice does not clash with itself.
  std::map<std::string, std::set<std::string>> by_target;
  for (const PlannedRename& plan : plans) {
    if (plan.NeedsRename())
      by_target[plan.to].insert(plan.from);
  }
  std::vector<RenameConflict> conflicts;
  for (auto& [target, sources] : by_target) {
    // On a case-insensitive file system "a.txt" exists as soon as "A.txt" does, but it is the same
    // file and so no conflict. A separate "a.txt" needs no rename, so it is not among the sources
    // and shows up only here.
    bool taken = Exists(target) && !platform::SameFile(target, *sources.begin());
    if (sources.size() < 2 && !taken)
      continue;
    conflicts.push_back({target, {sources.begin(), sources.end()}, taken});
  }
  return conflicts;
}

}  // namespace renames
