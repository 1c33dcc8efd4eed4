#include "journal/Leftovers.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <variant>

#include "platform/Entries.h"
#include "platform/Folder.h"
#include "platform/PathText.h"
#include "platform/TempFiles.h"

namespace journal {

namespace {

struct RunFacts {
  std::string root;
  std::string token;
  bool finished = false;
};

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
      if (platform::IsTemporaryNameOf(e.name, token_)) {
        RemoveIfOurs(folder, e.name, path);
        continue;
      }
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

}  // namespace

std::vector<std::string> RemoveLeftovers(const std::vector<JournalLine>& lines, bool dry_run,
                                         std::vector<std::string>& failed) {
  std::vector<std::string> removed;
  const RunFacts facts = FactsOf(lines);
  if (facts.finished || facts.token.empty() || facts.root.empty())
    return removed;
  platform::Result<platform::Folder> root = platform::OpenFolderFollowingLinks(facts.root);
  if (!root)
    return removed;
  LeftoverSearch(facts.token, dry_run, removed, failed).Search(root.value());
  return removed;
}

}  // namespace journal
