#include "check/Resolver.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/Files.h"
#include "platform/Folder.h"
#include "platform/PathText.h"
#include "text/CaseFold.h"

namespace check {

namespace fs = std::filesystem;
using platform::FolderOf;
using platform::Join;

namespace {

constexpr std::array<const char*, 2> kIndexNames = {"index.htm", "index.html"};

// Whether the path leads to something, following links, and whether that is a folder.
bool Reaches(const std::string& path, bool* is_folder) {
  const std::optional<platform::FileInfo> info = platform::InfoOfTarget(path);
  if (!info)
    return false;
  *is_folder = info->kind == platform::FileKind::kFolder;
  return true;
}

// Gives each entry of the listing of the folder `disk` that is renamed (`new_names`, by old
// path) its new name; `serves` (what each entry serves, in the listing's order) follows.
template <typename Serves>
void PretendNames(const std::string& disk,
                  const std::unordered_map<std::string, std::string>& new_names,
                  platform::FolderListing& listing, std::vector<Serves>& serves) {
  std::vector<platform::FolderEntry> entries = listing.entries();
  std::unordered_map<std::string, Serves> serving;
  for (size_t i = 0; i < entries.size(); ++i) {
    auto it = new_names.find(Join(disk, entries[i].name));
    if (it != new_names.end())
      entries[i].name = it->second;
    serving[entries[i].name] = serves[i];
  }
  listing = platform::FolderListing(std::move(entries));
  for (size_t i = 0; i < serves.size(); ++i)
    serves[i] = serving[listing.entries()[i].name];
}

}  // namespace

// A folder as read once: its listing, and what each of its names serves.
struct Resolver::Folder {
  enum class Serves : std::uint8_t { kNothing, kFile, kFolder };
  bool listed = false;
  platform::FolderListing listing;
  // For each entry of the listing: a symbolic link counts as what it points to, and a dangling
  // one serves nothing.
  std::vector<Serves> serves;
  // The positions of the entries by their case-folded form (Unicode case folding for UTF-8
  // names, the ASCII rule for others), each list in byte order of name.
  std::unordered_map<std::string, std::vector<size_t>> folded;

  bool IsFolder(size_t i) const { return serves[i] == Serves::kFolder; }
  // The entry named `name` exactly, when it serves something.
  std::optional<size_t> Exact(const std::string& name) const {
    std::optional<size_t> i = listing.IndexOf(name);
    if (i && serves[*i] == Serves::kNothing)
      return std::nullopt;
    return i;
  }
  // The entries that serve something and match `name` regardless of letter case, in byte
  // order.
  std::vector<size_t> Similar(const std::string& name) const {
    std::vector<size_t> found;
    auto it = folded.find(text::FoldCase(name));
    if (it == folded.end())
      return found;
    for (size_t i : it->second) {
      if (serves[i] != Serves::kNothing)
        found.push_back(i);
    }
    return found;
  }
  const std::string& Name(size_t i) const { return listing.entries()[i].name; }
};

Resolver::Resolver(std::string root) : root_(std::move(root)) {}
Resolver::~Resolver() = default;

void Resolver::Pretend(std::vector<std::pair<std::string, std::string>> renames) {
  for (const auto& [from, to] : renames)
    pretend_names_[from] = platform::NameOf(to);
  pretend_ = platform::RenameIndex(std::move(renames));
}

const Resolver::Folder& Resolver::Listing(const std::string& path) {
  auto it = folders_.find(path);
  if (it != folders_.end())
    return *it->second;
  auto folder = std::make_unique<Folder>();
  ++folders_read_;
  const std::string disk = pretend_.empty() ? path : pretend_.Before(path);
  if (platform::Result<platform::FolderListing> read = platform::ListFolderAt(disk)) {
    folder->listed = true;
    folder->listing = std::move(read).value();
    for (const platform::FolderEntry& e : folder->listing.entries()) {
      bool is_folder = e.type == S_IFDIR;
      // Only links and file systems that do not tell the type cost a stat; a dangling link
      // serves nothing.
      if ((e.type == S_IFLNK || e.type == 0) && !Reaches(Join(disk, e.name), &is_folder)) {
        folder->serves.push_back(Folder::Serves::kNothing);
        continue;
      }
      folder->serves.push_back(is_folder ? Folder::Serves::kFolder : Folder::Serves::kFile);
    }
    if (!pretend_.empty())
      PretendNames(disk, pretend_names_, folder->listing, folder->serves);
    // Indexed once the names are as they will stand.
    const std::vector<platform::FolderEntry>& entries = folder->listing.entries();
    for (size_t i = 0; i < entries.size(); ++i)
      folder->folded[text::FoldCase(entries[i].name)].push_back(i);
  }
  return *folders_.emplace(path, std::move(folder)).first->second;
}

Resolution Resolver::Walk(const std::string& top, const std::vector<std::string>& below,
                          size_t known, bool names_folder) {
  std::string actual = top;
  for (size_t i = 0; i < known; ++i)
    actual = Join(actual, below[i]);
  bool mismatch = false;
  bool is_folder = true;
  for (size_t i = known; i < below.size(); ++i) {
    const Folder& f = Listing(actual);
    const bool last = i + 1 == below.size();
    if (!f.listed) {
      // A folder that cannot be read (no read permission) is asked about the exact path only.
      std::string exact = actual;
      for (size_t k = i; k < below.size(); ++k)
        exact = Join(exact, below[k]);
      if (mismatch || !Reaches(exact, &is_folder))
        return {Outcome::kMissing, {}, {}};
      actual = exact;
      if (!is_folder)
        return {names_folder ? Outcome::kMissing : Outcome::kFound, {}, {}};
      for (const char* index : kIndexNames) {
        bool index_is_folder;
        if (Reaches(Join(actual, index), &index_is_folder) && !index_is_folder)
          return {Outcome::kFound, {}, {}};
      }
      return {Outcome::kMissing, {}, {}};
    }
    constexpr size_t kNoMatch = static_cast<size_t>(-1);
    size_t match = kNoMatch;
    if (std::optional<size_t> exact = f.Exact(below[i]); exact && (last || f.IsFolder(*exact))) {
      match = *exact;
    } else {
      for (size_t k : f.Similar(below[i])) {
        if (last || f.IsFolder(k)) {
          match = k;
          mismatch = true;
          break;
        }
      }
    }
    if (match == kNoMatch)
      return {Outcome::kMissing, {}, {}};
    actual = Join(actual, f.Name(match));
    is_folder = f.IsFolder(match);
  }
  if (!is_folder) {
    if (names_folder)
      return {Outcome::kMissing, {}, {}};
    return {mismatch ? Outcome::kCaseMismatch : Outcome::kFound, {}, actual};
  }
  // A folder is served by its index page.
  const Folder& f = Listing(actual);
  if (!mismatch) {
    for (const char* index : kIndexNames) {
      std::optional<size_t> e = f.Exact(index);
      if (e && !f.IsFolder(*e))
        return {Outcome::kFound, {}, {}};
    }
  }
  for (const char* index : kIndexNames) {
    for (size_t k : f.Similar(index)) {
      if (!f.IsFolder(k))
        return {Outcome::kCaseMismatch, {}, Join(actual, f.Name(k))};
    }
  }
  return {Outcome::kMissing, {}, {}};
}

const Resolution& Resolver::Resolve(const std::string& page_folder, const LocalReference& ref) {
  // The parts are views of page_folder and of ref's segments: most references are resolved
  // already, and only a path not seen before is copied out for the walk.
  std::string_view top;
  std::vector<std::string_view>& below = below_;
  below.clear();
  if (ref.rooted) {
    top = root_;
  } else if (platform::IsInside(page_folder, root_)) {
    top = root_;
    platform::AddNamesBelow(page_folder, root_.size(), below);
  } else {
    top = "/";
    platform::AddNamesBelow(page_folder, 0, below);
  }
  size_t known = below.size();
  bool impossible = false;
  size_t above = 0;  // how far the reference climbs above the root
  for (const std::string& segment : ref.segments) {
    if (segment == "..") {
      if (!below.empty())
        below.pop_back();
      else if (top != "/")
        ++above;
      known = std::min(known, below.size());
      continue;
    }
    if (above > 0) {
      below.push_back(segment);
      continue;
    }
    // An escaped "/" or NUL can be in no file name.
    if (segment.find('/') != std::string::npos || segment.find('\0') != std::string::npos)
      impossible = true;
    below.push_back(segment);
  }
  if (above > 0) {
    std::string up(top);
    for (size_t i = 0; i < above; ++i)
      up = FolderOf(up);
    std::string key = up;
    for (std::string_view part : below)
      key = Join(key, std::string(part));
    return Outside(std::move(key), ref.names_folder);
  }
  std::string& key = key_;
  key.assign(top);
  for (std::string_view part : below) {
    if (key.back() != '/')
      key += '/';
    key += part;
  }
  if (ref.names_folder && key.back() != '/')
    key += '/';
  // Such a key could equal that of a real path, so it is remembered apart.
  auto& memo = impossible ? impossible_ : resolved_;
  auto it = memo.find(key);
  if (it != memo.end())
    return it->second;
  Resolution r = impossible
                     ? Resolution{}
                     : Walk(std::string(top), std::vector<std::string>(below.begin(), below.end()),
                            known, ref.names_folder);
  r.target = key;
  return memo.emplace(key, std::move(r)).first->second;
}

const Resolution& Resolver::Resolve(const BaseFolder& base, const LocalReference& ref) {
  if (!base.above_root || ref.rooted)
    return Resolve(base.folder, ref);
  std::string key = *base.above_root;
  for (const std::string& segment : ref.segments)
    key = segment == ".." ? FolderOf(key) : Join(key, segment);
  return Outside(std::move(key), ref.names_folder);
}

// Where a reference leads above the root, as a finding names it.
const Resolution& Resolver::Outside(std::string key, bool names_folder) {
  if (names_folder && key.back() != '/')
    key += '/';
  auto it = outside_.find(key);
  if (it == outside_.end())
    it = outside_.emplace(key, Resolution{Outcome::kOutsideRoot, key, {}}).first;
  return it->second;
}

std::optional<BaseFolder> BaseOf(const std::string& page_folder, const std::string& root,
                                 std::string_view value) {
  std::optional<LocalReference> ref = ParseLocalReference(value);
  if (!ref)
    return std::nullopt;
  std::string folder = ref->rooted ? root : page_folder;
  const bool held =
      platform::IsInside(folder, root);  // held at the root, rather than climbing past it
  std::string lexical = folder;
  bool above = false;
  // A base that names a file starts from that file's folder.
  const size_t count = ref->segments.size() - (ref->names_folder || ref->segments.empty() ? 0 : 1);
  for (size_t i = 0; i < count; ++i) {
    const std::string& segment = ref->segments[i];
    if (segment != "..") {
      folder = Join(folder, segment);
      lexical = Join(lexical, segment);
      continue;
    }
    lexical = FolderOf(lexical);
    if (held && folder == root)
      above = true;
    else
      folder = FolderOf(folder);
  }
  if (!above)
    return BaseFolder{platform::NormalPath(folder), std::nullopt};
  return BaseFolder{platform::NormalPath(folder), platform::NormalPath(lexical)};
}

Resolver::Match Resolver::MatchName(const std::string& folder, const std::string& name,
                                    bool want_folder, std::string* actual) {
  const Folder& f = Listing(folder);
  std::optional<size_t> exact = f.Exact(name);
  if (exact && (!want_folder || f.IsFolder(*exact)))
    return Match::kExact;
  size_t found = 0;
  for (size_t k : f.Similar(name)) {
    if (!want_folder || f.IsFolder(k)) {
      ++found;
      *actual = f.Name(k);
    }
  }
  return found == 0 ? Match::kNone : found == 1 ? Match::kOtherCase : Match::kSeveral;
}

std::vector<std::pair<std::string, std::vector<std::string>>> Resolver::CaseCollisions() const {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& [path, folder] : folders_) {
    for (const auto& [folded, names] : folder->folded) {
      std::vector<std::string> group;
      for (size_t k : names) {
        if (folder->serves[k] != Folder::Serves::kNothing)
          group.push_back(folder->Name(k));
      }
      if (group.size() >= 2)
        out.emplace_back(path, std::move(group));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace check
