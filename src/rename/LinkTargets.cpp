/*
 * Finds the symbolic links whose text goes through a name that a planned rename will change, and
 * rewrites that text. PlanRepoints must run before the renames, since it looks up the old names on
 * disk. It indexes the plans by file identity, then splits each link's text into names and notes
 * which plan changes which of them. TextAfter can then rebuild the text for whichever renames were
 * really made, and Repoint puts it in the link, recording the change first when given a recorder.
 */
#include "rename/LinkTargets.h"

#include <map>
#include <utility>

#include "platform/Files.h"
#include "platform/PathText.h"
#include "platform/Renames.h"

namespace renames {

namespace {

using platform::FileId;
using platform::FileInfo;

// The plans that rename a file, by the identity of that file.
std::multimap<FileId, size_t> RenamedFiles(const std::vector<PlannedRename>& plans) {
  // A multimap, because several names that are hard links to one file share an identity, and each
  // may have a plan of its own. A plan whose file cannot be looked up is left out.
  std::multimap<FileId, size_t> renamed;
  for (size_t i = 0; i < plans.size(); ++i) {
    if (!plans[i].NeedsRename())
      continue;
    if (std::optional<FileInfo> info = platform::InfoOfName(plans[i].from))
      renamed.emplace(info->id, i);
  }
  return renamed;
}

// A link to look at, and the plan that renames it, if any.
struct Candidate {
  platform::ListedFile link;
  // An index into `plans`, set for a link that came from a plan even if that plan leaves its name
  // alone.
  std::optional<size_t> self;
};

std::vector<Candidate> Candidates(const std::vector<PlannedRename>& plans,
                                  const std::vector<platform::ListedFile>& walked) {
  std::vector<Candidate> found;
  // Planned files come before walked links: PlanRepoints keeps the first candidate for each
  // identity, and a link found both ways must keep its `self`.
  for (size_t i = 0; i < plans.size(); ++i) {
    if (plans[i].Found() && !plans[i].is_folder)
      found.push_back({{plans[i].from, plans[i].root}, i});
  }
  for (const platform::ListedFile& link : walked)
    found.push_back({link, std::nullopt});
  return found;
}

// The path that the link's text names, resolved from the link's folder.
std::string Resolved(const std::string& link, const std::string& text) {
  return text.starts_with('/') ? text : platform::Join(platform::FolderOf(link), text);
}

// The plan renaming the file or folder that `name`, reached as `path`, stands for, if one does.
std::optional<size_t> RenamedEntry(const std::string& path, const std::string& name,
                                   const std::vector<PlannedRename>& plans,
                                   const std::multimap<FileId, size_t>& renamed) {
  // A leading, doubled or trailing slash gives an empty name. Neither that nor "." or ".." spells
  // out an entry's own name, so there is nothing to replace.
  if (name.empty() || name == "." || name == "..")
    return std::nullopt;
  std::optional<FileInfo> info = platform::InfoOfName(path);
  if (!info)
    return std::nullopt;  // dangling already: left alone
  auto [first, last] = renamed.equal_range(info->id);
  for (auto it = first; it != last; ++it) {
    // Identity alone is not enough. If "A.txt" and "b.txt" are hard links to one file and only
    // "A.txt" is renamed, a link to "b.txt" finds that plan here but must keep its text.
    if (platform::NameOf(plans[it->second].from) == name)
      return it->second;
  }
  return std::nullopt;
}

// The names of `text` that renamed entries stand for, each reached as the system reaches it
// from the link's folder (the path up to that name, links on the way followed).
std::vector<RenamedPart> RenamedParts(const std::string& link, const std::string& text,
                                      const std::vector<PlannedRename>& plans,
                                      const std::multimap<FileId, size_t>& renamed) {
  std::vector<RenamedPart> parts;
  if (!platform::InfoOfName(Resolved(link, text)))
    return parts;  // dangling already: left alone
  size_t pos = 0;
  while (pos < text.size()) {
    size_t slash = text.find('/', pos);
    if (slash == std::string::npos)
      slash = text.size();
    const std::string name = text.substr(pos, slash - pos);
    // For "../Img/A.png" this looks up "..", "../Img" and "../Img/A.png" in turn; "Img" is noted
    // at offset 3 with length 3, "A.png" at 7 with length 5. The parts come out in rising order
    // without overlap, which TextAfter relies on.
    if (std::optional<size_t> plan =
            RenamedEntry(Resolved(link, text.substr(0, slash)), name, plans, renamed))
      parts.push_back({pos, slash - pos, *plan});
    pos = slash + 1;
  }
  return parts;
}

std::string FolderToOpen(const std::string& path) {
  // A bare name's folder is "", so that messages name the link as it was given.
  return path.find('/') == std::string::npos ? std::string() : platform::FolderOf(path);
}

platform::Result<platform::Folder> LinkFolder(const PlannedRepoint& r, const std::string& at) {
  if (r.root.empty())
    return platform::OpenFolderFollowingLinks(FolderToOpen(at));
  platform::Result<platform::Folder> top = platform::OpenFolderFollowingLinks(r.root);
  if (!top)
    return top.error();
  // `at` must lie under the root, whose length is cut off along with one slash; a link directly in
  // the root leaves "".
  const std::string folder = platform::FolderOf(at);
  return platform::OpenFolderBelow(
      top.value(), folder.size() > r.root.size() ? folder.substr(r.root.size() + 1) : "");
}

}  // namespace

std::vector<PlannedRepoint> PlanRepoints(const std::vector<PlannedRename>& plans,
                                         const std::vector<platform::ListedFile>& walked) {
  const std::multimap<FileId, size_t> renamed = RenamedFiles(plans);
  std::vector<PlannedRepoint> repoints;
  platform::FileIdSet seen;
  for (const Candidate& c : Candidates(plans, walked)) {
    std::optional<FileInfo> info = platform::InfoOfName(c.link.path);
    // Insert comes last, so that only links enter `seen`. A link that is both listed and walked is
    // planned once.
    if (!info || info->kind != platform::FileKind::kLink || !seen.Insert(info->id))
      continue;
    platform::Result<platform::Folder> folder =
        platform::OpenFolderFollowingLinks(FolderToOpen(c.link.path));
    if (!folder)
      continue;
    platform::Result<std::string> text =
        platform::ReadLinkAt(folder.value(), platform::NameOf(c.link.path));
    if (!text)
      continue;
    std::vector<RenamedPart> parts = RenamedParts(c.link.path, text.value(), plans, renamed);
    if (parts.empty())
      continue;
    PlannedRepoint r{c.link.path, c.link.root, text.value(), {}, std::move(parts), c.self};
    // The text if every rename succeeds. When some do not, TextAfter has to be called again with
    // the real outcome.
    r.new_text = TextAfter(r, plans, std::vector<bool>(plans.size(), true));
    repoints.push_back(std::move(r));
  }
  return repoints;
}

std::string TextAfter(const PlannedRepoint& r, const std::vector<PlannedRename>& plans,
                      const std::vector<bool>& done) {
  std::string text;
  // The first byte of the old text not yet copied. With "../Img/A.png" and only the folder
  // renamed, "../" and "img" are written and `at` becomes 6; the file's part is skipped, and the
  // tail "/A.png" completes "../img/A.png".
  size_t at = 0;
  for (const RenamedPart& part : r.parts) {
    if (!done[part.plan])
      continue;
    text.append(r.old_text, at, part.offset - at);
    text += platform::NameOf(plans[part.plan].to);
    at = part.offset + part.length;
  }
  text.append(r.old_text, at);
  return text;
}

platform::Status Repoint(const PlannedRepoint& r, const std::string& at,
                         const std::string& new_text, platform::ChangeRecorder* recorder) {
  // `at` is where the link is now, which differs from the planned path once the link or a folder
  // above it has been renamed.
  platform::Result<platform::Folder> folder = LinkFolder(r, at);
  // Reported as a failed relink of the link itself, with the text it was to get, rather than as a
  // folder that would not open.
  if (!folder)
    return platform::Error{platform::Op::kRelink, at, folder.error().code, folder.error().why,
                           " at " + new_text};
  if (recorder != nullptr) {
    platform::Status recorded =
        recorder->Relinking(folder.value(), platform::NameOf(at), r.old_text, new_text);
    // The record goes to disk before the link changes; if that fails, the link is left as it was.
    if (recorded)
      recorded = recorder->Durable();
    if (!recorded)
      return recorded;
  }
  return platform::ReplaceLink(folder.value(), platform::NameOf(at), r.old_text, new_text);
}

}  // namespace renames
