/*
 * Two passes clean up after a run cut short, both working from the decoded lines of its journal.
 * FinishHalfDoneRenames gives an entry stuck under a middle name the new name from its rename
 * record; RemoveLeftovers walks the tree below the root and deletes files and links whose names
 * carry the run's token. Each first reduces the lines to a root, a token and a finished flag, and
 * does nothing when the run finished or when the root or token is missing. The removal passes over
 * middle names, since the entry under one is the site's own and not a spare copy.
 */
#include "journal/Leftovers.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <variant>

#include "platform/Entries.h"
#include "platform/Folder.h"
#include "platform/PathText.h"
#include "platform/Place.h"
#include "platform/Renames.h"
#include "platform/TempFiles.h"

namespace journal {

namespace {

// An empty `root` or `token` means that no such record was read, and both passes then do nothing.
struct RunFacts {
  std::string root;
  std::string token;
  bool finished = false;
};

// Lines that did not decode are passed over, so a torn last line does not hide the records before
// it. Were a kind to appear twice, the later record would win.
RunFacts FactsOf(const std::vector<JournalLine>& lines) {
  RunFacts facts;
  for (const JournalLine& line : lines) {
    if (!line.decoded.record)
      continue;
    if (const auto* root = std::get_if<RootRecord>(&*line.decoded.record))
      facts.root = root->path;
    else if (const auto* temps = std::get_if<TempsRecord>(&*line.decoded.record))
      facts.token = temps->token;
    else if (std::holds_alternative<FinishedRecord>(*line.decoded.record))
      facts.finished = true;
  }
  return facts;
}

constexpr std::string_view kMiddleTag = ".rename-";

// ".<start of the old name>.rename-<hex>": the start, or "" for another name.
std::string_view MiddleNameStart(std::string_view name) {
  // For `.Page.rename-1a2b` the tag is at 5, and the start is the 4 characters from 1, `Page`. A
  // tag before 2 leaves no room for a start, and a further `-` after the tag means another kind of
  // name. The last tag is taken, so an old name that itself holds `.rename-` stays whole in the
  // start.
  const size_t tag = name.rfind(kMiddleTag);
  if (tag == std::string_view::npos || tag < 2 ||
      name.find('-', tag + kMiddleTag.size()) != std::string_view::npos)
    return {};
  return name.substr(1, tag - 1);
}

bool IsMiddleName(std::string_view name) {
  return !MiddleNameStart(name).empty();
}

// Goes down the tree of `folder` one folder at a time, holding one open folder per level.
class LeftoverSearch {
 public:
  LeftoverSearch(const std::string& token, bool dry_run, std::vector<std::string>& removed,
                 std::vector<std::string>& failed)
      : token_(token), dry_run_(dry_run), removed_(removed), failed_(failed) {}

  void Search(const platform::Folder& folder) {
    platform::Result<platform::FolderListing> listing = platform::ListFolder(folder);
    if (!listing)
      return;
    for (const platform::FolderEntry& e : listing.value().entries()) {
      const std::string path = platform::Join(folder.path(), e.name);
      // An entry with the run's token is not searched below, be it a file, a middle name or a
      // folder: the `continue` comes before the descent.
      if (platform::IsTemporaryNameOf(e.name, token_)) {
        if (!IsMiddleName(e.name))
          RemoveIfOurs(folder, e.name, path);
        continue;
      }
      // Type 0 is an entry whose type the listing does not tell: it is tried as a folder and
      // passed over if it does not open as one.
      if (e.type != 0 && e.type != S_IFDIR)
        continue;
      platform::Result<platform::Folder> below = platform::OpenFolderBelow(folder, e.name);
      if (below)
        Search(below.value());
    }
  }

 private:
  // Only a regular file or a symbolic link: what a save, a rename of a file or a link's
  // replacement makes. A folder under such a name is left (a folder half way through a
  // rename is the rename's to finish).
  void RemoveIfOurs(const platform::Folder& folder, const std::string& name,
                    const std::string& path) {
    platform::Result<platform::FileStamp> st = platform::EntryStamp(folder.fd(), name, path);
    if (!st)
      return;
    const platform::FileKind kind = platform::KindOf(st.value());
    if (kind != platform::FileKind::kFile && kind != platform::FileKind::kLink)
      return;
    if (!dry_run_) {
      if (platform::Status gone = platform::RemoveEntry(folder.fd(), name, path); !gone) {
        failed_.push_back(path + ": a temporary file the run left cannot be removed (" +
                          std::strerror(gone.error().code) + ")");
        return;
      }
    }
    removed_.push_back(path);
  }

  const std::string& token_;
  bool dry_run_;
  std::vector<std::string>& removed_;
  std::vector<std::string>& failed_;
};

using RenameList = platform::RenameList;

// Kept in journal order, as the position of a rename tells After which later ones to apply.
RenameList RenamesOf(const std::vector<JournalLine>& lines) {
  RenameList renames;
  for (const JournalLine& line : lines) {
    if (!line.decoded.record)
      continue;
    if (const auto* r = std::get_if<RenameRecord>(&*line.decoded.record))
      renames.emplace_back(r->from, r->to);
  }
  return renames;
}

// The folder at `path` (the root or below it), opened from the root one name at a time.
platform::Result<platform::Folder> FolderBelowRoot(const platform::Folder& root,
                                                   const std::string& path) {
  if (path == root.path())
    return platform::OpenFolderBelow(root, "");
  // The separator is skipped too: with root `/srv/site` (9 characters), `/srv/site/a/b` is cut at
  // 10 and gives `a/b`; root `/` ends in its own separator and is cut at 1. `path` must lie inside
  // the root, which the caller checks with IsInside.
  const size_t skip = root.path().ends_with('/') ? root.path().size() : root.path().size() + 1;
  return platform::OpenFolderBelow(root, path.substr(skip));
}

// The one middle name in `folder` of a rename of `old_name` made under `token`, or "".
std::string MiddleNameOf(const platform::Folder& folder, const std::string& old_name,
                         const std::string& token) {
  platform::Result<platform::FolderListing> listing = platform::ListFolder(folder);
  if (!listing)
    return {};
  std::string found;
  for (const platform::FolderEntry& e : listing.value().entries()) {
    const std::string_view start = MiddleNameStart(e.name);
    // The middle name may hold just the beginning of the old name, so a prefix is what is
    // compared: `Page` fits `Page.html`.
    if (!start.empty() && platform::IsTemporaryNameOf(e.name, token) &&
        std::string_view(old_name).starts_with(start)) {
      if (!found.empty())
        return {};  // two: which one is this rename's cannot be told
      found = e.name;
    }
  }
  return found;
}

}  // namespace

std::vector<std::string> FinishHalfDoneRenames(const std::vector<JournalLine>& lines, bool dry_run,
                                               std::vector<std::string>& failed) {
  std::vector<std::string> finished;
  const RunFacts facts = FactsOf(lines);
  if (facts.finished || facts.token.empty() || facts.root.empty())
    return finished;
  platform::Result<platform::Folder> root = platform::OpenNamedFolder(facts.root);
  if (!root)
    return finished;
  const RenameList renames = RenamesOf(lines);
  const platform::RenameIndex moves(renames);
  for (size_t i = 0; i < renames.size(); ++i) {
    const auto& [from, to] = renames[i];
    // Where the rename's folder is now: the run's later renames may have moved it.
    const std::string now = moves.After(platform::FolderOf(from), i + 1);
    if (!platform::IsInside(now, facts.root))
      continue;
    platform::Result<platform::Folder> folder = FolderBelowRoot(root.value(), now);
    // An entry under the old name has not left it, and one under the new name has arrived; only
    // when both are missing can it be waiting under a middle name. This also keeps the rename
    // below from replacing an entry.
    if (!folder || platform::EntryExists(folder.value().fd(), platform::NameOf(from)) ||
        platform::EntryExists(folder.value().fd(), platform::NameOf(to)))
      continue;
    const std::string middle = MiddleNameOf(folder.value(), platform::NameOf(from), facts.token);
    if (middle.empty())
      continue;
    const std::string path = platform::Join(now, platform::NameOf(to));
    if (!dry_run) {
      if (platform::Status moved =
              platform::RenameInFolder(folder.value(), middle, platform::NameOf(to));
          !moved) {
        failed.push_back(platform::Join(now, middle) +
                         ": a rename the run left half way cannot "
                         "be finished (" +
                         std::strerror(moved.error().code) + ")");
        continue;
      }
    }
    finished.push_back(path);
  }
  return finished;
}

std::vector<std::string> RemoveLeftovers(const std::vector<JournalLine>& lines, bool dry_run,
                                         std::vector<std::string>& failed) {
  std::vector<std::string> removed;
  const RunFacts facts = FactsOf(lines);
  if (facts.finished || facts.token.empty() || facts.root.empty())
    return removed;
  platform::Result<platform::Folder> root = platform::OpenNamedFolder(facts.root);
  if (!root)
    return removed;
  LeftoverSearch(facts.token, dry_run, removed, failed).Search(root.value());
  return removed;
}

}  // namespace journal
